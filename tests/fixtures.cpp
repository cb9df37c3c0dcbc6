/*
 * Builds device records for the fake runtime and scripts named situations on it. Each record
 * starts from a cleared one, machine() turns a name into a list of records, and script() serves
 * such a list, adding a failure or a false count where the name asks for one. script() does not
 * reset the fake, so failures from an earlier script stay in force until fake_cuda::reset().
 */
#include "fixtures.h"

#include <climits>
#include <cstring>

namespace fixtures {

fake_cuda::device blank(const char *name)
{
    fake_cuda::device d;
    std::memset(&d, 0, sizeof d);
    // Copying at most 255 characters leaves the cleared last byte as the NUL, so a longer name is
    // cut.
    std::strncpy(d.prop.name, name, sizeof d.prop.name - 1);
    return d;
}

fake_cuda::device h100()
{
    fake_cuda::device d = blank("NVIDIA H100 80GB HBM3");
    d.prop.totalGlobalMem = 85029683200;   // 81090 MiB and 640 KiB
    d.prop.totalConstMem = 65536;
    d.prop.sharedMemPerBlock = 49152;
    d.prop.regsPerBlock = 65536;
    d.device_overlap = 1;
    d.prop.multiProcessorCount = 132;
    d.prop.asyncEngineCount = 3;
    d.prop.warpSize = 32;
    d.prop.maxThreadsPerBlock = 1024;
    d.prop.maxThreadsDim[0] = 1024;
    d.prop.maxThreadsDim[1] = 1024;
    d.prop.maxThreadsDim[2] = 64;
    d.prop.maxGridSize[0] = 2147483647;
    d.prop.maxGridSize[1] = 65535;
    d.prop.maxGridSize[2] = 65535;
    d.prop.major = 9;
    d.prop.minor = 0;
    d.clock_rate = 1980000;
    d.memory_clock_rate = 2619000;
    d.prop.memoryBusWidth = 5120;
    d.prop.l2CacheSize = 52428800;
    return d;
}

fake_cuda::device k80()
{
    fake_cuda::device d = blank("Tesla K80");
    d.prop.totalGlobalMem = 11996954624;   // 11441 MiB and 192 KiB
    d.prop.totalConstMem = 65536;
    d.prop.sharedMemPerBlock = 49152;
    d.prop.regsPerBlock = 65536;
    d.device_overlap = 1;
    d.prop.multiProcessorCount = 13;
    d.prop.asyncEngineCount = 2;
    d.prop.warpSize = 32;
    d.prop.maxThreadsPerBlock = 1024;
    d.prop.maxThreadsDim[0] = 1024;
    d.prop.maxThreadsDim[1] = 1024;
    d.prop.maxThreadsDim[2] = 64;
    d.prop.maxGridSize[0] = 2147483647;
    d.prop.maxGridSize[1] = 65535;
    d.prop.maxGridSize[2] = 65535;
    d.prop.major = 3;
    d.prop.minor = 7;
    d.clock_rate = 823500;
    d.memory_clock_rate = 2505000;
    d.prop.memoryBusWidth = 384;
    d.prop.l2CacheSize = 1572864;
    return d;
}

// Zeros, negatives and integer limits, which the report must print with their sign and without
// overflow.
fake_cuda::device edges()
{
    fake_cuda::device d = blank("Edge 0");
    d.prop.totalGlobalMem = 1048575;
    d.prop.totalConstMem = 4294967296;     // past 32 bits: no narrowing
    d.prop.sharedMemPerBlock = 0;
    d.prop.regsPerBlock = -1;
    d.device_overlap = 0;
    d.prop.multiProcessorCount = INT_MIN;
    d.prop.asyncEngineCount = -7;
    d.prop.warpSize = 0;
    d.prop.maxThreadsPerBlock = INT_MAX;
    d.prop.maxThreadsDim[0] = INT_MAX;
    d.prop.maxThreadsDim[1] = INT_MAX;
    d.prop.maxThreadsDim[2] = INT_MAX;
    d.prop.maxGridSize[0] = INT_MAX;
    d.prop.maxGridSize[1] = -1;
    d.prop.maxGridSize[2] = INT_MAX;
    d.prop.major = -1;
    d.prop.minor = 10;
    d.clock_rate = 705500;
    // Below 1000 kHz, so the report shows 0 MHz.
    d.memory_clock_rate = 999;
    d.prop.memoryBusWidth = -64;
    // Division gives -1 KB here, where a right shift by 10 would typically give -2.
    d.prop.l2CacheSize = -1536;
    return d;
}

// An unknown name gives an empty list: a machine whose count query succeeds with 0.
std::vector<fake_cuda::device> machine(const std::string &name)
{
    if (name == "h100")
        return {h100()};
    if (name == "two")
        return {h100(), k80()};
    if (name == "edges")
        return {edges()};
    if (name == "many64")
        return std::vector<fake_cuda::device>(64, h100());
    return {};
}

void script(const std::string &name)
{
    using fake_cuda::call;
    if (name == "count-not-stored") {
        fake_cuda::serve({h100()});
        // The count is not stored, so the caller's starting value stands and the served device is
        // never reached.
        fake_cuda::fail(call::device_count, fake_cuda::insufficient_driver);
    } else if (name == "stub-driver") {
        fake_cuda::fail(call::device_count, fake_cuda::stub_library);
    } else if (name == "first-fetch-fails") {
        fake_cuda::serve({h100(), k80()});
        // Limited to ordinal 0, so device 1 is still answered in full.
        fake_cuda::fail(call::device_properties, fake_cuda::invalid_device, false, 0);
    } else if (name == "later-fetch-fails") {
        fake_cuda::serve({h100(), k80()});
        // Device 0 is read first, which shows whether its values leak into the block of the failed
        // device 1.
        fake_cuda::fail(call::device_properties, fake_cuda::invalid_device, false, 1);
    } else if (name == "count-past-devices") {
        fake_cuda::serve({h100()});
        // Ordinal 1 lies past the single served device, so its property query returns
        // invalid_device with no failure scripted.
        fake_cuda::store_count(2);
    } else if (name == "copy-fails") {
        fake_cuda::serve({h100()});
        // The survey ignores the upload's status, so the device is still reported.
        fake_cuda::fail(call::copy_to_symbol, fake_cuda::insufficient_driver);
    } else if (name == "unterminated-name") {
        fake_cuda::device d = h100();
        // Overwrites every byte of the field, leaving no NUL for the report to find.
        std::memset(d.prop.name, 'A', sizeof d.prop.name);
        fake_cuda::serve({d});
    } else {
        fake_cuda::serve(machine(name));
    }
}

} // namespace fixtures
