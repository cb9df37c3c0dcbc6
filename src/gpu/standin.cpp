#include "gpu/standin.h"

extern "C" {

cudaError_t cudaMemcpyToSymbol(const void *, const void *, std::size_t,
                               std::size_t, enum cudaMemcpyKind)
{
    return cudaErrorNoRuntime;
}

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
    switch (error) {
    case cudaSuccess:
        return "cudaSuccess";
    case cudaErrorNoRuntime:
        return "cudaErrorNoRuntime";
    }
    return "unrecognized error code";
}

const char *cudaGetErrorString(cudaError_t error)
{
    switch (error) {
    case cudaSuccess:
        return "no error";
    case cudaErrorNoRuntime:
        return "this build of device-survey has no CUDA runtime";
    }
    return "unrecognized error code";
}

} // extern "C"
