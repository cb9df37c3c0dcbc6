// Linked only into the fake-runtime build of the program: before main, the
// fake serves the machine that FAKE_CUDA_MACHINE names, and fails the count
// query without storing when FAKE_CUDA_FAIL_COUNT is set. The program itself
// reads no environment; this is the fake runtime's own setting.
#include <cstdlib>

#include "fixtures.h"

namespace {

bool scripted = [] {
    const char *name = std::getenv("FAKE_CUDA_MACHINE");
    if (name != nullptr)
        fake_cuda::serve(fixtures::machine(name));
    if (std::getenv("FAKE_CUDA_FAIL_COUNT") != nullptr)
        fake_cuda::fail(fake_cuda::call::device_count, fake_cuda::insufficient_driver);
    return true;
}();

} // namespace
