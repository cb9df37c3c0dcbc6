// The stand-in for the CUDA runtime, for builds on machines with no CUDA
// toolkit. It declares only what the survey uses, under the runtime's names,
// so the same layer compiles against either. Its record carries the fields of
// the runtime's record that the report reads, with the same types and units.
// Every operation fails with cudaErrorNoRuntime, and the count query stores 0:
// such a build reports no device and says why.
#ifndef DEVICE_SURVEY_GPU_STANDIN_H
#define DEVICE_SURVEY_GPU_STANDIN_H

#include <cstddef>

extern "C" {

enum cudaError {
    cudaSuccess = 0,
    // Outside the runtime's own range of statuses.
    cudaErrorNoRuntime = 100000
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4
};

struct cudaDeviceProp {
    char name[256];             // NUL-ended
    std::size_t totalGlobalMem; // bytes
    std::size_t sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int clockRate;              // kHz
    std::size_t totalConstMem;  // bytes
    int major;
    int minor;
    int deviceOverlap;          // 1 or 0
    int multiProcessorCount;
    int memoryClockRate;        // kHz
    int memoryBusWidth;         // bits
    int l2CacheSize;            // bytes
    int asyncEngineCount;
};

cudaError_t cudaMemcpyToSymbol(const void *symbol, const void *src,
                               std::size_t count, std::size_t offset,
                               enum cudaMemcpyKind kind);
cudaError_t cudaGetDeviceCount(int *count);
cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp *prop, int device);
const char *cudaGetErrorName(cudaError_t error);
const char *cudaGetErrorString(cudaError_t error);

} // extern "C"

#endif
