#include "gpu/runtime.h"

#include <cstring>

namespace gpu {

cudaError_t copy_to_symbol(const void *symbol, const void *src,
                           std::size_t count, std::size_t offset,
                           cudaMemcpyKind kind)
{
    return cudaMemcpyToSymbol(symbol, src, count, offset, kind);
}

cudaError_t get_device_count(int *count)
{
    return cudaGetDeviceCount(count);
}

cudaError_t get_device_properties(device_props *dp, int device,
                                  const char **call)
{
    std::memset(dp, 0, sizeof *dp);

    *call = "cudaGetDeviceProperties";
    // On 12.x headers this name is a macro for cudaGetDeviceProperties_v2.
    cudaError_t status = cudaGetDeviceProperties(&dp->prop, device);
    if (status != cudaSuccess)
        return status;

    // CUDART_VERSION comes with the runtime's own header; the stand-in
    // defines none and keeps the fields in its record.
#if defined(CUDART_VERSION) && CUDART_VERSION >= 13000
    *call = "cudaDeviceGetAttribute";
    status = cudaDeviceGetAttribute(&dp->clock_rate, cudaDevAttrClockRate,
                                    device);
    if (status == cudaSuccess)
        status = cudaDeviceGetAttribute(&dp->memory_clock_rate,
                                        cudaDevAttrMemoryClockRate, device);
    if (status == cudaSuccess)
        status = cudaDeviceGetAttribute(&dp->device_overlap,
                                        cudaDevAttrGpuOverlap, device);
#else
    dp->clock_rate = dp->prop.clockRate;
    dp->memory_clock_rate = dp->prop.memoryClockRate;
    dp->device_overlap = dp->prop.deviceOverlap;
#endif
    return status;
}

// The runtime documents a text for every status, unknown ones included;
// the guard keeps a runtime that breaks that from crashing the diagnostic.
const char *error_name(cudaError_t status)
{
    const char *name = cudaGetErrorName(status);
    return name != nullptr ? name : "unrecognized error code";
}

const char *error_string(cudaError_t status)
{
    const char *text = cudaGetErrorString(status);
    return text != nullptr ? text : "unrecognized error code";
}

} // namespace gpu
