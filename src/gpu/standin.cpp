/*
 * Fills the place of the CUDA runtime in a build that has none: the copy and both device queries
 * refuse with one status, and the name and text lookups read the shared status table.
 */
#include "gpu/standin.h"
#include "gpu/statuses.h"

static_assert(gpu_statuses::known[5].code == cudaErrorNoRuntime, "the stand-in's status is the table's");

extern "C" {

cudaError_t cudaMemcpyToSymbol(const void *, const void *, std::size_t,
                               std::size_t, enum cudaMemcpyKind)
{
    return cudaErrorNoRuntime;
}

// Stores 0 before failing, so a caller's device loop runs zero times.
cudaError_t cudaGetDeviceCount(int *count)
{
    *count = 0;
    return cudaErrorNoRuntime;
}

cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp *, int)
{
    return cudaErrorNoRuntime;
}

const char *cudaGetErrorName(cudaError_t error)
{
    return gpu_statuses::name(error);
}

const char *cudaGetErrorString(cudaError_t error)
{
    return gpu_statuses::text(error);
}

} // extern "C"
