// Linked only into the fake-runtime build of the program: before main, the
// fake is scripted as the machine FAKE_CUDA_MACHINE names (see
// fixtures::machine), or as one of the failures below. The program itself
// reads no environment; this is the fake runtime's own setting.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"

namespace {

void script(const std::string &name)
{
    using fake_cuda::call;
    if (name == "count-not-stored") {
        fake_cuda::serve({fixtures::h100()});
        fake_cuda::fail(call::device_count, fake_cuda::insufficient_driver);
    } else if (name == "first-fetch-fails") {
        fake_cuda::serve({fixtures::h100(), fixtures::k80()});
        fake_cuda::fail(call::device_properties, fake_cuda::invalid_device, false, 0);
    } else if (name == "later-fetch-fails") {
        fake_cuda::serve({fixtures::h100(), fixtures::k80()});
        fake_cuda::fail(call::device_properties, fake_cuda::invalid_device, false, 1);
    } else if (name == "unterminated-name") {
        fake_cuda::device d = fixtures::h100();
        std::memset(d.prop.name, 'A', sizeof d.prop.name);
        fake_cuda::serve({d});
    } else {
        fake_cuda::serve(fixtures::machine(name));
    }
}

const bool scripted = [] {
    const char *name = std::getenv("FAKE_CUDA_MACHINE");
    if (name != nullptr)
        script(name);
    return true;
}();

} // namespace
