// device-survey: prints the CUDA device count and each device's properties,
// waits for one character on standard input, and exits 0.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "survey.h"

int main()
{
    // A reader that has gone away must not end the run before its wait and
    // its status 0; the failed writes are named once, below. Windows has no
    // such signal: a write to a closed pipe just fails there.
#if defined(SIGPIPE)
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif

    survey_devices(std::cout, std::cerr);

    // The report is complete in a file or pager while the tool waits. A
    // report that could not be written is said so, in one line: the status
    // stays 0. The last write is the flush's, whose errno is the cause;
    // where an earlier write failed, nothing was left to flush and the
    // cause is gone.
    // The line is composed first: standard error is unbuffered, and each
    // insertion would be a write of its own, which a shared log or
    // srun --label could tear apart.
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        int cause = errno;
        std::string line = "device-survey: standard output: ";
        line += cause != 0 ? std::strerror(cause) : "write error";
        line += '\n';
        std::cerr << line;
    }
    (void)std::getchar();
    return 0;
}
