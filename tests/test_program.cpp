// The built program as a user runs it: its standard streams, arguments and
// exit status, on the real runtime of this build (no GPU driver here) and on
// the fake.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef F_SETPIPE_SZ
#define F_SETPIPE_SZ 1031 // Linux; glibc declares it only for _GNU_SOURCE
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

enum class in_mode { devnull, closed, text };
// reader_leaves: a pipe whose reader takes the first `read_bytes` of the
// report and then closes its end while the program is still writing.
enum class out_mode { file, closed, full, reader_leaves };

struct launch {
    std::string program = DEVICE_SURVEY_BIN;
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=VALUE, added to the test's own
    in_mode in = in_mode::devnull;
    std::string input;            // for in_mode::text, from a regular file
    out_mode out = out_mode::file;
    size_t read_bytes = 0;        // for out_mode::reader_leaves
};

struct result {
    int status = -1; // the wait status
    std::string out, err;    // out: what the reader took, for reader_leaves
    off_t input_offset = -1; // where the shared input file was left
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// The test process's own folder, made by mkdtemp (mode 0700) and removed
// at exit: no one else can have put a file, or a library the program would
// load, under a name the tests use.
const std::string &scratch_dir()
{
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/device-survey-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::abort();
        }
        return pattern;
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }) == 0;
    }();
    (void)removed_at_exit;
    return dir;
}

std::string scratch(const char *name)
{
    return scratch_dir() + "/" + name;
}

// A new file of the scratch folder, never one that is already there.
int create_new(const std::string &path)
{
    unlink(path.c_str());
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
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

// A copy of `fd` above the standard descriptors, gone at exec; -1 stays -1.
// The test itself may run with a standard descriptor closed, so a file it
// opens can land on 0, 1 or 2.
int above_standard(int fd)
{
    if (fd < 0)
        return -1;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// In a child about to exec: makes `target` the file `fd` (-1: closed).
void place(int fd, int target)
{
    if (fd < 0)
        close(target);
    else
        dup2(fd, target);
}

result run(const launch &l)
{
    std::string out_path = scratch("out"), err_path = scratch("err"), in_path = scratch("in");
    int in_fd = -1;
    if (l.in == in_mode::text) {
        int fd = create_new(in_path);
        if (fd < 0 || write(fd, l.input.data(), l.input.size()) != static_cast<ssize_t>(l.input.size()))
            return {};
        close(fd);
        in_fd = above_standard(open(in_path.c_str(), O_RDONLY));
    }
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    int pipe_fds[2] = {-1, -1};
    if (l.out == out_mode::reader_leaves) {
        if (pipe(pipe_fds) != 0)
            return {};
        pipe_fds[0] = above_standard(pipe_fds[0]);
        pipe_fds[1] = above_standard(pipe_fds[1]);
        // One page of pipe, so that a report of several pages cannot be
        // written whole before the reader goes.
        (void)fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
    }

    pid_t pid = fork();
    if (pid == 0) {
        alarm(30); // survives exec: a hung program fails the test, not the run
        // Every file is open before any standard descriptor is closed, so a
        // closed stream stays closed rather than becoming the next file.
        int in = -1, out = -1;
        int err = above_standard(open(err_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        switch (l.in) {
        case in_mode::devnull:
            in = above_standard(open("/dev/null", O_RDONLY));
            break;
        case in_mode::closed:
            break;
        case in_mode::text:
            in = in_fd;
            break;
        }
        switch (l.out) {
        case out_mode::file:
            out = above_standard(open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
            break;
        case out_mode::closed:
            break;
        case out_mode::full:
            out = above_standard(open("/dev/full", O_WRONLY));
            break;
        case out_mode::reader_leaves:
            out = pipe_fds[1];
            break;
        }
        place(in, 0);
        place(out, 1);
        place(err, 2);
        // The default disposition, as a shell gives it.
        signal(SIGPIPE, SIG_DFL);
        for (const std::string &e : l.env)
            putenv(const_cast<char *>(e.c_str()));
        exec_words(command_line(l.program, l.args));
        _exit(127);
    }
    std::string taken;
    if (pipe_fds[1] >= 0) {
        close(pipe_fds[1]);
        char buf[512];
        while (taken.size() < l.read_bytes) {
            ssize_t n = read(pipe_fds[0], buf, std::min(sizeof buf, l.read_bytes - taken.size()));
            if (n <= 0)
                break;
            taken.append(buf, static_cast<size_t>(n));
        }
        close(pipe_fds[0]);
    }
result r;
    waitpid(pid, &r.status, 0);
    r.out = l.out == out_mode::reader_leaves ? taken : slurp(out_path);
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

#if !defined(DEVICE_SURVEY_STANDIN)
const char insufficient[] =
    "CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)";

// The diagnostic line of a failed count query that names ERROR.
std::string count_error(const std::string &error)
{
    return "device-survey: cudaGetDeviceCount: " + error + "\n";
}

// What the runtime makes of a driver's cuInit status, for a driver of a
// release it serves: measured against the stand-in driver below.
const struct {
    int status;
    const char *error;
} inits[] = {
    {100, "no CUDA-capable device is detected (cudaErrorNoDevice)"},
    {3, "initialization error (cudaErrorInitializationError)"},
    {34, "CUDA driver is a stub library (cudaErrorStubLibrary)"},
    {999, "unknown error (cudaErrorUnknown)"},
};
#endif

// What the program says on this machine's own driver, where that finds no
// device: `error` is its diagnostic, or empty with `skip` saying why the
// machine's answer cannot be known (a driver with devices reports them).
// A machine is in one of three states: no driver library (a build host,
// a container), a driver library without a device (a distribution's build
// host, where the CUDA packages bring the driver's library), or a driver
// with its devices.
struct machine_answer {
    std::string error, skip, fault; // fault: the state could not be told
};

#if defined(DEVICE_SURVEY_STANDIN)
machine_answer this_machines_answer()
{
    return {"device-survey: cudaGetDeviceCount: this build of device-survey has no CUDA runtime (cudaErrorNoRuntime)\n", ""};
}
#else
// The driver probe (driver/probe.cpp) tells the state; the runtime's answer
// for each is the one measured on the stand-in driver.
machine_answer this_machines_answer()
{
    launch l;
    l.program = DRIVER_PROBE;
    const result r = run(l);
    if (!exited_zero(r))
        return {"", "", "the driver probe failed: " + describe(r)};
    if (r.out == "none\n")
        return {count_error(insufficient), ""};
    int version = 0, status = 0;
    char end = 0;
    if (std::sscanf(r.out.c_str(), "%d %d%c", &version, &status, &end) != 3 || end != '\n')
        return {"", "", "the driver probe printed '" + r.out + "'"};
    if (version < DRIVER_MINIMUM)
        return {count_error(insufficient), ""};
    if (status == 0)
        return {"", "the GPU driver here finds devices: the report is this machine's own"};
    for (const auto &init : inits)
        if (init.status == status)
            return {count_error(init.error), ""};
    return {"", "the GPU driver here answers cuInit with " + std::to_string(status) +
                    ", which the runtime's answer to is not measured"};
}
#endif

TEST(Program, WithNoDeviceReportsNoneAndNamesTheError)
{
    const machine_answer answer = this_machines_answer();
    ASSERT_EQ(answer.fault, "");
    if (!answer.skip.empty())
        GTEST_SKIP() << answer.skip;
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
        EXPECT_EQ(r.err, answer.error) << c.what;
        if (c.in == in_mode::text)
            EXPECT_EQ(r.input_offset, 1) << "exactly one character is consumed";
    }
}

// The report is out in full while the program waits for its character, and
// the character ends the wait.
TEST(Program, FlushesTheReportThenWaitsForOneCharacter)
{
    std::string out_path = scratch("waiting");
    unlink(out_path.c_str());
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        dup2(keys[0], 0);
        close(keys[1]);
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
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

// The report is lost, and standard error says so in its last line; the
// status stays 0. A closed descriptor 1 may be taken by whatever the
// runtime or driver opens first (Debian's driver library leaves one that
// refuses writes with EINVAL): the reason is the system's, whichever.
TEST(Program, EndsWithStatusZeroWhenStandardOutputFails)
{
    const struct {
        out_mode mode;
        const char* last_line;  // its start, for a closed output
        bool exact;
    } cases[] = {
        {out_mode::closed, "device-survey: standard output: ", false},
        {out_mode::full, "device-survey: standard output: No space left on device\n", true},
    };
    for (const auto& c : cases) {
        launch l;
        l.out = c.mode;
        result r = run(l);
        EXPECT_TRUE(exited_zero(r)) << "output mode " << static_cast<int>(c.mode) << ": " << describe(r);
        std::string last = r.err.substr(r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0) + 1);
        if (c.exact)
            EXPECT_EQ(last, c.last_line) << describe(r);
        else
            EXPECT_TRUE(last.rfind(c.last_line, 0) == 0 && last.size() > std::strlen(c.last_line) + 1 &&
                        last.back() == '\n')
                << describe(r);
    }
}

#if defined(CUDA_STUB_DRIVER)
// The toolkit ships a stub driver for linking; a node that finds it first
// on its library path has no working driver, and the runtime says so,
// whatever driver the machine has: the library path comes first.
TEST(Program, NamesTheStubDriver)
{
    std::string dir = scratch("stub");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    std::string link = dir + "/libcuda.so.1";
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

// The toolkit's stubs folder itself on the library path changes nothing:
// it holds libcuda.so, and the runtime asks for libcuda.so.1. Whatever the
// machine's own answer is (cudaErrorInsufficientDriver with no driver),
// it stands.
TEST(Program, StubsFolderOnTheLibraryPathChangesNothing)
{
    std::string folder = CUDA_STUB_DRIVER;
    folder.erase(folder.rfind('/'));
    struct stat st {};
    ASSERT_NE(stat((folder + "/libcuda.so.1").c_str(), &st), 0) << folder << " holds a libcuda.so.1";

    launch with_stubs;
    with_stubs.env = {"LD_LIBRARY_PATH=" + folder};
    result with = run(with_stubs);
    result without = run(launch{});

    EXPECT_TRUE(exited_zero(with)) << describe(with);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err, without.err);
    const machine_answer answer = this_machines_answer();
    ASSERT_EQ(answer.fault, "");
    if (answer.skip.empty())
        EXPECT_EQ(with.err, answer.error);
}
#endif

#if defined(STANDIN_DRIVER_DIR)
// The real runtime of this build starting against the stand-in driver: a
// driver older than the runtime's release is refused before cuInit, any
// other has its cuInit failure named. No device is ever found, so the
// report is the count line and an empty line.
TEST(Program, NamesEachDriverFailureOfTheRuntimeStartUp)
{
    // The oldest driver release the linked runtime serves, from the build.
    const int minimum = DRIVER_MINIMUM;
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
            EXPECT_EQ(r.err, count_error(driver < minimum ? insufficient : init.error)) << what;
        }
    }
}
#endif

#if defined(STANDIN_DRIVER_DIR)
// A damaged or foreign driver library where the runtime looks for its
// driver first: the runtime finds no driver it can use, and the tool says
// so and ends as usual. The loader passes over a library built for another
// machine and a name that loops, and goes on to the machine's own driver,
// if any: those cases have the machine's own answer (measured on Debian's
// driver library 535 without a device: cudaErrorNoDevice). (A truncated
// driver library is not here: the loader raises SIGBUS in the runtime's
// first call; the man page's BUGS says so.)
enum class damage { file, folder, loop };

TEST(Program, NamesADamagedDriverLibrary)
{
    const std::string dir = scratch("damaged");
    const std::string driver = dir + "/libcuda.so.1";
    std::string standin = slurp(STANDIN_DRIVER);
    ASSERT_GT(standin.size(), 64u);
    std::string foreign = standin;
    foreign[18] = static_cast<char>(243); // e_machine: RISC-V, foreign to every target
    foreign[19] = 0;
    std::string noise(4096, '\0');
    unsigned state = 12345;
    for (char &c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const machine_answer own = this_machines_answer();
    ASSERT_EQ(own.fault, "");
    const std::string refused = count_error(insufficient);
    const struct {
        const char *what;
        damage kind;
        std::string bytes;
        bool passed_over;
    } cases[] = {
        {"an empty file", damage::file, "", false},
        {"random bytes", damage::file, noise, false},
        {"a library of another architecture", damage::file, foreign, true},
        {"a library with none of the driver's entry points", damage::file, slurp(NOT_A_DRIVER), false},
        {"a folder", damage::folder, "", false},
        {"a symbolic link to itself", damage::loop, "", true},
    };
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    for (const auto &c : cases) {
        if (c.passed_over && !own.skip.empty())
            continue; // the report would be the machine's own
        unlink(driver.c_str());
        rmdir(driver.c_str());
        switch (c.kind) {
        case damage::file: {
            int fd = create_new(driver);
            ASSERT_GE(fd, 0) << driver;
            ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
            close(fd);
            break;
        }
        case damage::folder:
            ASSERT_EQ(mkdir(driver.c_str(), 0700), 0);
            break;
        case damage::loop:
            ASSERT_EQ(symlink("libcuda.so.1", driver.c_str()), 0);
            break;
        }
        launch l;
        // Before the test's own path: a driver found there is as good as
        // an installed one.
        const char *path = std::getenv("LD_LIBRARY_PATH");
        l.env = {"LD_LIBRARY_PATH=" + dir + (path != nullptr && *path != '\0' ? std::string(":") + path : "")};
        result r = run(l);
        EXPECT_TRUE(exited_zero(r)) << c.what << ": " << describe(r);
        EXPECT_EQ(r.out, "CUDA device count: 0\n\n") << c.what;
        EXPECT_EQ(r.err, c.passed_over ? own.error : refused) << c.what;
    }
    unlink(driver.c_str());
    rmdir(driver.c_str());
    rmdir(dir.c_str());
}
#endif

// The same program built on the fake runtime serves every test machine,
// with its report and its diagnostics, and ends with status 0.
TEST(FakeProgram, ReportsEveryMachine)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(MACHINES_DIR)) {
        while (const dirent *e = readdir(dir)) {
            std::string file = e->d_name;
            const std::string suffix = ".machine";
            if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(file.substr(0, file.size() - suffix.size()));
        }
        closedir(dir);
    }
    ASSERT_FALSE(names.empty()) << "no machines in " MACHINES_DIR;
    for (const std::string &name : names) {
        launch l;
        l.program = DEVICE_SURVEY_FAKE_BIN;
        l.env = {"FAKE_CUDA_MACHINE=" + name};
        l.args = {"ignored"};
        result r = run(l);
        std::string diagnostics;
        expected(name + ".err", diagnostics);
        EXPECT_TRUE(exited_zero(r)) << name << ": " << describe(r);
        EXPECT_EQ(r.out, golden(name + ".txt")) << name;
        EXPECT_EQ(r.err, diagnostics) << name;
    }
}

// A machine the fake cannot serve stops the fake program at once, named.
TEST(FakeProgram, RefusesAnUnknownMachine)
{
    launch l;
    l.program = DEVICE_SURVEY_FAKE_BIN;
    l.env = {"FAKE_CUDA_MACHINE=no-such-machine"};
    result r = run(l);
    EXPECT_FALSE(exited_zero(r)) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fake runtime: no test machine no-such-machine (tests/machines/no-such-machine.machine)\n");
}

// The reader takes the first page of a report of several and goes: the
// program's later writes fail, and it still ends its run with status 0.
TEST(FakeProgram, SurvivesAReaderThatHasGoneMidReport)
{
    launch l;
    l.program = DEVICE_SURVEY_FAKE_BIN;
    l.env = {"FAKE_CUDA_MACHINE=many64"};
    l.out = out_mode::reader_leaves;
    l.read_bytes = 4096;
    result r = run(l);
    EXPECT_TRUE(exited_zero(r)) << describe(r);
    ASSERT_EQ(r.out.size(), 4096u) << "the reader left before the report began";
    EXPECT_EQ(r.out.substr(0, 24), "CUDA device count: 64\n\nN");
}

// The report leaves in whole buffers, not a write per line: with 64 devices
// at most one write per 4096 bytes, rounded up, and one more. A cross
// build's program runs inside its emulator, whose writes are not the
// program's own: there the test cannot apply and is disabled.
#if defined(CROSS_BUILD)
#define TRACED(name) DISABLED_##name
#else
#define TRACED(name) name
#endif
#if defined(NO_TRACER)
#define STRACE_BIN "strace"
#endif
// Why the traced tests cannot run here, or "": no strace (NO_TRACER), or a
// tracer of this process already (/proc/self/status, TracerPid), which
// traces its children too, where a second one cannot attach.
static std::string untraceable()
{
#if defined(NO_TRACER)
    return NO_TRACER;
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) {
            long tracer = std::strtol(line.c_str() + 10, nullptr, 10);
            if (tracer != 0)
                return "the suite runs under a tracer already (pid " + std::to_string(tracer) +
                       "), and strace cannot trace its child";
        }
    return "";
#endif
}

// The fake program on MACHINE, its output as OUT says, under strace: its
// result, and in WRITES[fd] the count of its writes to descriptors 1 and 2.
// LeakSanitizer cannot run under a tracer.
static result traced(const char* machine, out_mode out, size_t writes[3])
{
    std::string trace = scratch("trace");
    launch l;
    l.program = STRACE_BIN;
    l.args = {"-e", "trace=write", "-o", trace, DEVICE_SURVEY_FAKE_BIN};
    l.env = {std::string("FAKE_CUDA_MACHINE=") + machine, "ASAN_OPTIONS=detect_leaks=0"};
    l.out = out;
    result r = run(l);
    std::ifstream lines(trace);
    std::string line;
    writes[1] = writes[2] = 0;
    while (std::getline(lines, line))
        for (int fd = 1; fd <= 2; ++fd)
            if (line.rfind("write(" + std::to_string(fd) + ",", 0) == 0)
                ++writes[fd];
    unlink(trace.c_str());
    return r;
}

TEST(FakeProgram, TRACED(WritesTheReportInWholeBuffers))
{
    std::string why = untraceable();
    if (!why.empty())
        GTEST_SKIP() << why;
    size_t writes[3];
    result r = traced("many64", out_mode::file, writes);
    ASSERT_TRUE(exited_zero(r)) << describe(r);
    // The count line and 64 blocks of tests/machines/h100.txt.
    ASSERT_EQ(r.out.size(), 23u + 64u * 458u) << "the 64-device report";
    EXPECT_GE(writes[1], 1u);
    EXPECT_LE(writes[1], (r.out.size() + 4095) / 4096 + 1);
}

// Each diagnostic reaches standard error in one write, the lost report's
// line too: a log that several nodes' tools share (srun --label) never
// holds half a line. A device's failed fetch and an output that is full
// give one line each.
TEST(FakeProgram, TRACED(WritesEachDiagnosticInOneWrite))
{
    std::string why = untraceable();
    if (!why.empty())
        GTEST_SKIP() << why;
    size_t writes[3];
    result r = traced("first-fetch-fails", out_mode::full, writes);
    ASSERT_TRUE(exited_zero(r)) << describe(r);
    size_t lines_out = static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
    ASSERT_EQ(lines_out, 2u) << "a failed fetch's line and the lost report's: " << r.err;
    EXPECT_NE(r.err.find("\ndevice-survey: standard output: "), std::string::npos) << r.err;
    EXPECT_EQ(writes[2], lines_out) << "writes to standard error for " << lines_out << " lines";
}

} // namespace
