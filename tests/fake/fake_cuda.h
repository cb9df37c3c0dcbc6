// A scriptable stand-in for the CUDA runtime's entry points that the tool
// calls, compiled against the same header as the tool. It defines the
// runtime's own C functions, so the tool's code linked against it runs
// unchanged. It serves a list of devices, fails any call on demand (with or
// without storing its output), and logs every call with its arguments.
#ifndef DEVICE_SURVEY_FAKE_CUDA_H
#define DEVICE_SURVEY_FAKE_CUDA_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "gpu/runtime.h"

namespace fake_cuda {

// Statuses by the runtime's numbers, so that tests read the same under
// every release's header and under the stand-in's, which names none of them.
const cudaError_t invalid_device = static_cast<cudaError_t>(101);

// One served device: its record, and the values cudaDeviceGetAttribute
// serves for it, by attribute number (the values a release keeps outside
// its record; tests/machines.cpp knows which). An attribute not listed is
// served as -424242, a value no test expects.
struct device {
    cudaDeviceProp prop;
    std::vector<std::pair<int, int>> attributes;
};

enum class call { copy_to_symbol, device_count, device_properties, device_attribute };

// Forget every device, failure and logged call.
void reset();

// Serve these devices; the count query stores their number.
void serve(const std::vector<device> &devices);

// Make the count query store `count` whatever the list holds (a negative
// count, say, or more devices than are served).
void store_count(int count);

// Make `which` return `status`. With `stores` it still writes its output as
// on success; without, it leaves the caller's memory untouched. A device
// ordinal limits the failure to calls for that device; -1 means every call.
void fail(call which, cudaError_t status, bool stores = false, int device = -1);

// Every call in order, with its arguments: "cudaGetDeviceCount",
// "cudaGetDeviceProperties(1)", "cudaDeviceGetAttribute(13, 1)",
// "cudaMemcpyToSymbol(count=4096, offset=0, kind=1)".
const std::vector<std::string> &calls();

// What each copy was handed: the pointers, and the bytes at the source.
struct copy {
    const void *symbol;
    const void *src;
    std::vector<unsigned char> bytes;
};
const std::vector<copy> &copies();

} // namespace fake_cuda

#endif
