// The built program as a user runs it: its standard streams, arguments and
// exit status, on the real runtime of this build (no GPU driver here) and on
// the fake.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

enum class in_mode { devnull, closed, text };
enum class out_mode { file, closed, full, broken_pipe };

struct launch {
    std::string program = DEVICE_SURVEY_BIN;
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=VALUE, added to the test's own
    in_mode in = in_mode::devnull;
    std::string input;            // for in_mode::text, from a regular file
    out_mode out = out_mode::file;
};

struct result {
    int status = -1; // the wait status
    std::string out, err;
    off_t input_offset = -1; // where the shared input file was left
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string scratch(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/device-survey-test-" +
           std::to_string(getpid()) + "-" + name;
}

// The command line that starts `program` with `args`: through the build's
// emulator where the build is for another architecture.
std::vector<std::string> command_line(const std::string &program,
                                      const std::vector<std::string> &args)
{
    std::vector<std::string> words;
#if defined(DEVICE_SURVEY_EMULATOR)
    std::istringstream emulator(DEVICE_SURVEY_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
#endif
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Replaces the process with `words`; returns only when that fails.
void exec_words(const std::vector<std::string> &words)
{
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
}

result run(const launch &l)
{
    std::string out_path = scratch("out"), err_path = scratch("err"), in_path = scratch("in");
    int in_fd = -1;
    if (l.in == in_mode::text) {
        std::ofstream(in_path, std::ios::binary) << l.input;
        in_fd = open(in_path.c_str(), O_RDONLY);
    }
    int pipe_fds[2] = {-1, -1};
    if (l.out == out_mode::broken_pipe) {
        if (pipe(pipe_fds) != 0)
            return {};
        close(pipe_fds[0]); // the reader is gone before the first write
    }

    pid_t pid = fork();
    if (pid == 0) {
        alarm(30); // survives exec: a hung program fails the test, not the run
        int fd;
        switch (l.in) {
        case in_mode::devnull:
            fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
            break;
        case in_mode::closed:
            close(0);
            break;
        case in_mode::text:
            dup2(in_fd, 0);
            break;
        }
        switch (l.out) {
        case out_mode::file:
            fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            break;
        case out_mode::closed:
            close(1);
            break;
        case out_mode::full:
            fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
            break;
        case out_mode::broken_pipe:
            dup2(pipe_fds[1], 1);
            break;
        }
        fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // The default disposition, as a shell gives it.
        signal(SIGPIPE, SIG_DFL);
        for (const std::string &e : l.env)
            putenv(const_cast<char *>(e.c_str()));
        exec_words(command_line(l.program, l.args));
        _exit(127);
    }
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
    result r;
    waitpid(pid, &r.status, 0);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    if (in_fd >= 0) {
        r.input_offset = lseek(in_fd, 0, SEEK_CUR);
        close(in_fd);
    }
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    unlink(in_path.c_str());
    return r;
}

bool exited_zero(const result &r)
{
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

std::string describe(const result &r)
{
    std::ostringstream s;
    if (WIFSIGNALED(r.status))
        s << "killed by signal " << WTERMSIG(r.status);
    else
        s << "exit status " << WEXITSTATUS(r.status);
    s << "\nstdout: " << r.out << "\nstderr: " << r.err;
    return s.str();
}

#if defined(DEVICE_SURVEY_STANDIN)
const char no_driver_error[] =
    "device-survey: cudaGetDeviceCount: this build of device-survey has no CUDA runtime (cudaErrorNoRuntime)\n";
#else
const char no_driver_error[] =
    "device-survey: cudaGetDeviceCount: CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)\n";
#endif

// On a machine with a GPU driver the real runtime finds devices, and what
// the report then holds is that machine's own.
void skip_where_a_driver_is_installed()
{
#if !defined(DEVICE_SURVEY_STANDIN)
    if (void *driver = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(driver);
        GTEST_SKIP() << "a CUDA driver is installed here";
    }
#endif
}

TEST(Program, WithNoDriverReportsNoDeviceAndNamesTheError)
{
    skip_where_a_driver_is_installed();
    const struct {
        const char *what;
        in_mode in;
        const char *input;
        std::vector<std::string> args;
    } cases[] = {
        {"input at end of file", in_mode::devnull, "", {}},
        {"input closed", in_mode::closed, "", {}},
        {"several characters waiting", in_mode::text, "xyz\n", {}},
        {"arguments", in_mode::devnull, "", {"--help", "-v", "", "0"}},
    };
    for (const auto &c : cases) {
        launch l;
        l.in = c.in;
        l.input = c.input;
        l.args = c.args;
        result r = run(l);
        EXPECT_TRUE(exited_zero(r)) << c.what << ": " << describe(r);
        EXPECT_EQ(r.out, "CUDA device count: 0\n\n") << c.what;
        EXPECT_EQ(r.err, no_driver_error) << c.what;
        if (c.in == in_mode::text)
            EXPECT_EQ(r.input_offset, 1) << "exactly one character is consumed";
    }
}

// The report is out in full while the program waits for its character, and
// the character ends the wait.
TEST(Program, FlushesTheReportThenWaitsForOneCharacter)
{
    std::string out_path = scratch("waiting");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        dup2(keys[0], 0);
        close(keys[1]);
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        fd = open("/dev/null", O_WRONLY);
        dup2(fd, 2);
        exec_words(command_line(DEVICE_SURVEY_BIN, {}));
        _exit(127);
    }
    close(keys[0]);

    std::string out;
    for (int tries = 0; tries < 500 && out.empty(); ++tries) {
        usleep(10000);
        out = slurp(out_path);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without waiting";
    ASSERT_GE(out.size(), 21u) << "the report is not out while waiting";
    EXPECT_EQ(out.substr(0, 19), "CUDA device count: ");
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");

    ASSERT_EQ(write(keys[1], "k", 1), 1);
    close(keys[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(out_path.c_str());
}

TEST(Program, EndsWithStatusZeroWhenStandardOutputFails)
{
    for (out_mode m : {out_mode::closed, out_mode::full, out_mode::broken_pipe}) {
        launch l;
        l.out = m;
        result r = run(l);
        EXPECT_TRUE(exited_zero(r)) << "output mode " << static_cast<int>(m) << ": " << describe(r);
    }
}

#if defined(CUDA_STUB_DRIVER)
// The toolkit ships a stub driver for linking; a node that finds it first
// on its library path has no working driver, and the runtime says so.
TEST(Program, NamesTheStubDriver)
{
    skip_where_a_driver_is_installed();
    std::string dir = scratch("stub");
    mkdir(dir.c_str(), 0700);
    std::string link = dir + "/libcuda.so.1";
    unlink(link.c_str());
    ASSERT_EQ(symlink(CUDA_STUB_DRIVER, link.c_str()), 0) << CUDA_STUB_DRIVER;

    launch l;
    l.env = {"LD_LIBRARY_PATH=" + dir};
    result r = run(l);
    unlink(link.c_str());
    rmdir(dir.c_str());

    EXPECT_TRUE(exited_zero(r)) << describe(r);
    EXPECT_EQ(r.out, "CUDA device count: 0\n\n");
    EXPECT_EQ(r.err, "device-survey: cudaGetDeviceCount: CUDA driver is a stub library (cudaErrorStubLibrary)\n");
}
#endif

#if defined(STANDIN_DRIVER_DIR)
// The real runtime of this build starting against the stand-in driver: a
// driver older than the runtime's release is refused before cuInit, any
// other has its cuInit failure named. No device is ever found, so the
// report is the count line alone.
TEST(Program, NamesEachDriverFailureOfTheRuntimeStartUp)
{
    // A runtime of release N.x serves drivers of N.0 and later.
    const int minimum = CUDART_RELEASE / 1000 * 1000;
    const char insufficient[] =
        "CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)";
    const struct {
        int status;
        const char *error;
    } inits[] = {
        {100, "no CUDA-capable device is detected (cudaErrorNoDevice)"},
        {3, "initialization error (cudaErrorInitializationError)"},
        {34, "CUDA driver is a stub library (cudaErrorStubLibrary)"},
        {999, "unknown error (cudaErrorUnknown)"},
    };
    for (int driver : {10020, 11000, 11080, 12000, 12020, 12090, 13000}) {
        for (const auto &init : inits) {
            launch l;
            l.env = {std::string("LD_LIBRARY_PATH=") + STANDIN_DRIVER_DIR,
                     "STANDIN_DRIVER_VERSION=" + std::to_string(driver),
                     "STANDIN_DRIVER_INIT=" + std::to_string(init.status)};
            result r = run(l);
            std::string what = "driver " + std::to_string(driver) + ", cuInit " +
                               std::to_string(init.status);
            EXPECT_TRUE(exited_zero(r)) << what << ": " << describe(r);
            EXPECT_EQ(r.out, "CUDA device count: 0\n\n") << what;
            EXPECT_EQ(r.err, std::string("device-survey: cudaGetDeviceCount: ") +
                                 (driver < minimum ? insufficient : init.error) + "\n")
                << what;
        }
    }
}
#endif

// The same program built on the fake runtime serves the captured machines.
TEST(FakeProgram, ReportsTheCapturedMachines)
{
    for (const char *name : {"h100", "two", "edges"}) {
        launch l;
        l.program = DEVICE_SURVEY_FAKE_BIN;
        l.env = {std::string("FAKE_CUDA_MACHINE=") + name};
        l.args = {"ignored"};
        result r = run(l);
        EXPECT_TRUE(exited_zero(r)) << name << ": " << describe(r);
        EXPECT_EQ(r.out, golden(std::string(name) + ".txt")) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST(FakeProgram, SurvivesAReaderThatHasGoneMidReport)
{
    launch l;
    l.program = DEVICE_SURVEY_FAKE_BIN;
    l.env = {"FAKE_CUDA_MACHINE=many64"};
    l.out = out_mode::broken_pipe;
    result r = run(l);
    EXPECT_TRUE(exited_zero(r)) << describe(r);
}

#if defined(STRACE_BIN)
// The report leaves in whole buffers, not a write per line: with 64 devices
// at most one write per 4096 bytes, rounded up, and one more.
TEST(FakeProgram, WritesTheReportInWholeBuffers)
{
    std::string trace = scratch("trace");
    launch l;
    l.program = STRACE_BIN;
    l.args = {"-e", "trace=write", "-o", trace, DEVICE_SURVEY_FAKE_BIN};
    // LeakSanitizer cannot run under a tracer.
    l.env = {"FAKE_CUDA_MACHINE=many64", "ASAN_OPTIONS=detect_leaks=0"};
    result r = run(l);
    ASSERT_TRUE(exited_zero(r)) << describe(r);
    // The count line and 64 blocks of tests/golden/h100.txt.
    ASSERT_EQ(r.out.size(), 23u + 64u * 458u) << "the 64-device report";

    std::ifstream lines(trace);
    std::string line;
    size_t writes = 0;
    while (std::getline(lines, line))
        if (line.rfind("write(1,", 0) == 0)
            ++writes;
    unlink(trace.c_str());
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, (r.out.size() + 4095) / 4096 + 1);
}
#endif

} // namespace
