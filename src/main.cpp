// device-survey: prints the CUDA device count and each device's properties,
// waits for one character on standard input, and exits 0.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "survey.h"

int main()
{
    // A reader that has gone away must not end the run before its wait and
    // its status 0; the failed writes are simply lost. Windows has no such
    // signal: a write to a closed pipe just fails there.
#if defined(SIGPIPE)
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif

    survey_devices(std::cout, std::cerr);

    // The report is complete in a file or pager while the tool waits.
    std::cout.flush();
    (void)std::getchar();
    return 0;
}
