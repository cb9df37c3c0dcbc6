// The runtime statuses the project knows, each with the name and the text
// the CUDA runtime gives it (cudaGetErrorName, cudaGetErrorString), written
// once for the stand-in runtime and the tests' fake runtime. The last is the
// stand-in's own status, outside the runtime's range.
#ifndef DEVICE_SURVEY_GPU_STATUSES_H
#define DEVICE_SURVEY_GPU_STATUSES_H

namespace gpu_statuses {

struct status {
    int code;         // the cudaError_t value
    const char *name; // as cudaGetErrorName says it
    const char *text; // as cudaGetErrorString says it
};

inline constexpr status known[] = {
    {0, "cudaSuccess", "no error"},
    {34, "cudaErrorStubLibrary", "CUDA driver is a stub library"},
    {35, "cudaErrorInsufficientDriver", "CUDA driver version is insufficient for CUDA runtime version"},
    {100, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {101, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {100000, "cudaErrorNoRuntime", "this build of device-survey has no CUDA runtime"},
};

// What the runtime answers for a status it does not know, name and text.
inline constexpr const char *unrecognized = "unrecognized error code";

inline const char *name(int code)
{
    for (const status &s : known)
        if (s.code == code)
            return s.name;
    return unrecognized;
}

inline const char *text(int code)
{
    for (const status &s : known)
        if (s.code == code)
            return s.text;
    return unrecognized;
}

} // namespace gpu_statuses

#endif
