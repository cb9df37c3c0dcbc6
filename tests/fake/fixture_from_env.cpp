// Linked only into the fake-runtime build of the program: before main, the
// fake is scripted as FAKE_CUDA_MACHINE names it (see fixtures::script). The
// program itself reads no environment; this is the fake runtime's own
// setting.
#include <cstdlib>

#include "fixtures.h"

namespace {

const bool scripted = [] {
    const char *name = std::getenv("FAKE_CUDA_MACHINE");
    if (name != nullptr)
        fixtures::script(name);
    return true;
}();

} // namespace
