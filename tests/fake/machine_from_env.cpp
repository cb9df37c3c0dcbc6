// Linked only into the fake-runtime build of the program: before main, the
// fake is scripted as the machine FAKE_CUDA_MACHINE names (tests/machines/).
// The program itself reads no environment; this is the fake runtime's own
// setting. A machine that cannot be served ends the program with status 2
// and the reason, before it prints anything.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "machines.h"

namespace {

const bool scripted = [] {
    const char *name = std::getenv("FAKE_CUDA_MACHINE");
    if (name == nullptr)
        return false;
    try {
        machines::serve(name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fake runtime: %s\n", e.what());
        std::exit(2);
    }
    return true;
}();

} // namespace
