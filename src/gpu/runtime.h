// The thin layer over the CUDA runtime: the three operations the survey needs,
// and the one record the device report reads.
//
// Every call here goes straight to the runtime linked into the program: the
// static or the shared CUDA runtime, the project's stand-in when the build has
// none, or a test's fake. Each returns the runtime's own status and adds no
// policy of its own beyond what its contract below says.
#ifndef DEVICE_SURVEY_GPU_RUNTIME_H
#define DEVICE_SURVEY_GPU_RUNTIME_H

#include <cstddef>

#ifdef DEVICE_SURVEY_STANDIN
#include "gpu/standin.h"
#else
#include <cuda_runtime_api.h>
#endif

namespace gpu {

// The values of one device that the report prints. `prop` is the runtime's
// own record. Release 13.0 dropped the core clock, the memory clock and the
// copy/compute overlap flag from that record, so they live beside it: the
// layer fills them from the record where the release has the fields and from
// the runtime's device attributes where it does not. Units as the runtime's:
// clocks in kHz, overlap 1 or 0.
struct device_props {
    cudaDeviceProp prop;
    int clock_rate;
    int memory_clock_rate;
    int device_overlap;
};

// cudaMemcpyToSymbol, passed through unchanged: `count` bytes from `src` to
// `symbol` at `offset`, in direction `kind`. Returns the runtime's status.
cudaError_t copy_to_symbol(const void *symbol, const void *src,
                           std::size_t count, std::size_t offset,
                           cudaMemcpyKind kind);

// cudaGetDeviceCount. On success *count holds the number of devices. On
// failure the runtime may leave *count untouched (the 13.0 runtime with no
// driver does), so the caller gives it a value beforehand.
cudaError_t get_device_count(int *count);

// The property record of device `device`. *dp is cleared first, so after a
// failure it holds zeros (and an empty name) wherever the runtime stored
// nothing, never an earlier device's values. Stops at the first runtime call
// that fails and returns its status, with *call naming that call
// ("cudaGetDeviceProperties" or "cudaDeviceGetAttribute"); on success returns
// cudaSuccess, and *call names no particular call.
cudaError_t get_device_properties(device_props *dp, int device,
                                  const char **call);

// The runtime's name of `status` ("cudaErrorInsufficientDriver") and its
// sentence for it. Never null.
const char *error_name(cudaError_t status);
const char *error_string(cudaError_t status);

} // namespace gpu

#endif
