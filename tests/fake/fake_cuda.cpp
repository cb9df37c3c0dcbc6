#include "fake_cuda.h"
#include "gpu/statuses.h"

#include <cstring>

namespace fake_cuda {
namespace {

struct failure {
    call which;
    cudaError_t status;
    bool stores;
    int device;
};

struct state {
    std::vector<device> devices;
    bool count_set = false;
    int count = 0;
    std::vector<failure> failures;
    std::vector<std::string> log;
    std::vector<copy> copied;
};

// Constructed on first use, so a fixture set up by a static initializer in
// another file finds it ready.
state &the()
{
    static state s;
    return s;
}

// The failure scripted for this call, or null.
const failure *failing(call which, int device)
{
    for (const failure &f : the().failures)
        if (f.which == which && (f.device < 0 || f.device == device))
            return &f;
    return nullptr;
}

cudaError_t outcome(const failure *f)
{
    return f != nullptr ? f->status : cudaSuccess;
}

bool stores(const failure *f)
{
    return f == nullptr || f->stores;
}

// The served device of this ordinal, or null.
const device *served(int ordinal)
{
    const std::vector<device> &d = the().devices;
    return ordinal >= 0 && static_cast<size_t>(ordinal) < d.size() ? &d[static_cast<size_t>(ordinal)] : nullptr;
}

} // namespace

void reset()
{
    the() = state();
}

void serve(const std::vector<device> &devices)
{
    the().devices = devices;
}

void store_count(int count)
{
    the().count_set = true;
    the().count = count;
}

void fail(call which, cudaError_t status, bool stores_anyway, int device)
{
    the().failures.push_back({which, status, stores_anyway, device});
}

const std::vector<std::string> &calls()
{
    return the().log;
}

const std::vector<copy> &copies()
{
    return the().copied;
}

} // namespace fake_cuda

using namespace fake_cuda;

extern "C" {

cudaError_t cudaMemcpyToSymbol(const void *symbol, const void *src,
                               size_t count, size_t offset,
                               enum cudaMemcpyKind kind)
{
    the().log.push_back("cudaMemcpyToSymbol(count=" + std::to_string(count) +
                        ", offset=" + std::to_string(offset) +
                        ", kind=" + std::to_string(static_cast<int>(kind)) + ")");
    const unsigned char *bytes = static_cast<const unsigned char *>(src);
    the().copied.push_back({symbol, src, std::vector<unsigned char>(bytes, bytes + count)});
    return outcome(failing(call::copy_to_symbol, -1));
}

cudaError_t cudaGetDeviceCount(int *count)
{
    the().log.push_back("cudaGetDeviceCount");
    const failure *f = failing(call::device_count, -1);
    if (stores(f))
        *count = the().count_set ? the().count : static_cast<int>(the().devices.size());
    return outcome(f);
}

// On 12.x headers this defines cudaGetDeviceProperties_v2, the name the
// header maps the call to.
cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp *prop, int device)
{
    the().log.push_back("cudaGetDeviceProperties(" + std::to_string(device) + ")");
    const failure *f = failing(call::device_properties, device);
    const fake_cuda::device *d = served(device);
    if (f == nullptr && d == nullptr)
        return invalid_device;
    if (stores(f) && d != nullptr)
        std::memcpy(prop, &d->prop, sizeof *prop);
    return outcome(f);
}

// The stand-in runtime's header has no attributes: its record keeps every
// value.
#ifndef DEVICE_SURVEY_STANDIN
cudaError_t cudaDeviceGetAttribute(int *value, enum cudaDeviceAttr attr, int device)
{
    the().log.push_back("cudaDeviceGetAttribute(" + std::to_string(static_cast<int>(attr)) +
                        ", " + std::to_string(device) + ")");
    const failure *f = failing(call::device_attribute, device);
    const fake_cuda::device *d = served(device);
    if (f == nullptr && d == nullptr)
        return invalid_device;
    if (stores(f) && d != nullptr) {
        *value = -424242;
        for (const auto &a : d->attributes)
            if (a.first == static_cast<int>(attr))
                *value = a.second;
    }
    return outcome(f);
}

// The runtime's own names and texts for the statuses the tests use: the
// project's one table, whose codes are the runtime's.
static_assert(gpu_statuses::known[1].code == cudaErrorStubLibrary && gpu_statuses::known[2].code == cudaErrorInsufficientDriver &&
                  gpu_statuses::known[3].code == cudaErrorNoDevice && gpu_statuses::known[4].code == cudaErrorInvalidDevice,
              "the table's codes are the runtime's");
#endif

const char *cudaGetErrorName(cudaError_t error)
{
    return gpu_statuses::name(static_cast<int>(error));
}

const char *cudaGetErrorString(cudaError_t error)
{
    return gpu_statuses::text(static_cast<int>(error));
}

} // extern "C"
