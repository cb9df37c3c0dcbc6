// A stand-in for the GPU driver library (libcuda.so.1, nvcuda.dll), for
// testing the real CUDA runtime's start-up where no GPU driver is installed.
// The runtime loads it when its folder comes first on the library path.
//
// It serves the start-up path only, scripted through its environment:
//   STANDIN_DRIVER_VERSION  the release cuDriverGetVersion reports, as the
//                           driver API spells it (11000 is 11.0, 12020 is
//                           12.2); default: the release of the cuda.h it
//                           was built with
//   STANDIN_DRIVER_INIT     the status cuInit returns (default 100,
//                           CUDA_ERROR_NO_DEVICE)
// The runtime's private export tables cannot be served, so they are
// refused and no device is ever claimed. Every other entry point the
// runtime asks for resolves to a function that answers
// CUDA_ERROR_NOT_SUPPORTED: the 11.x runtime calls what it asked for
// without checking that it was found.
#include <cstdlib>
#include <cstring>

#include <cuda.h>

#if defined(_WIN32)
// Exported by nvcuda.def: cuda.h has declared them without dllexport.
#define STANDIN_EXPORT extern "C"
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if CUDA_VERSION >= 12000
// From 12.0 on, cuda.h maps this name to the five-argument form; the
// four-argument function keeps the plain name in the library.
#undef cuGetProcAddress
extern "C" CUresult CUDAAPI cuGetProcAddress(const char *symbol, void **pfn,
                                             int cudaVersion,
                                             cuuint64_t flags);
#endif

namespace {

int setting(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Called through pointers of every entry point's type; each argument is
// ignored, and on the platforms served here the caller's arguments are its
// own to clean up.
CUresult CUDAAPI not_supported()
{
    return CUDA_ERROR_NOT_SUPPORTED;
}

} // namespace

STANDIN_EXPORT CUresult CUDAAPI cuDriverGetVersion(int *driverVersion)
{
    if (driverVersion == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *driverVersion = setting("STANDIN_DRIVER_VERSION", CUDA_VERSION);
    return CUDA_SUCCESS;
}

STANDIN_EXPORT CUresult CUDAAPI cuInit(unsigned int Flags)
{
    (void)Flags;
    return static_cast<CUresult>(setting("STANDIN_DRIVER_INIT", CUDA_ERROR_NO_DEVICE));
}

STANDIN_EXPORT CUresult CUDAAPI cuGetExportTable(const void **ppExportTable,
                                                 const CUuuid *pExportTableId)
{
    (void)pExportTableId;
    if (ppExportTable != nullptr)
        *ppExportTable = nullptr;
    return CUDA_ERROR_NOT_SUPPORTED;
}

namespace {

// The function that serves `symbol` for a runtime that asked with
// `cudaVersion`; never null.
void *entry_point(const char *symbol, int cudaVersion)
{
    if (std::strcmp(symbol, "cuDriverGetVersion") == 0)
        return reinterpret_cast<void *>(&cuDriverGetVersion);
    if (std::strcmp(symbol, "cuInit") == 0)
        return reinterpret_cast<void *>(&cuInit);
    if (std::strcmp(symbol, "cuGetExportTable") == 0)
        return reinterpret_cast<void *>(&cuGetExportTable);
    if (std::strcmp(symbol, "cuGetProcAddress") == 0) {
#if CUDA_VERSION >= 12000
        if (cudaVersion >= 12000)
            return reinterpret_cast<void *>(&cuGetProcAddress_v2);
#endif
        return reinterpret_cast<void *>(&cuGetProcAddress);
    }
    (void)cudaVersion;
    return reinterpret_cast<void *>(&not_supported);
}

} // namespace

STANDIN_EXPORT CUresult CUDAAPI cuGetProcAddress(const char *symbol,
                                                 void **pfn, int cudaVersion,
                                                 cuuint64_t flags)
{
    (void)flags;
    if (symbol == nullptr || pfn == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *pfn = entry_point(symbol, cudaVersion);
    return CUDA_SUCCESS;
}

#if CUDA_VERSION >= 12000
STANDIN_EXPORT CUresult CUDAAPI cuGetProcAddress_v2(
    const char *symbol, void **pfn, int cudaVersion, cuuint64_t flags,
    CUdriverProcAddressQueryResult *symbolStatus)
{
    (void)flags;
    if (symbol == nullptr || pfn == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *pfn = entry_point(symbol, cudaVersion);
    if (symbolStatus != nullptr)
        *symbolStatus = CU_GET_PROC_ADDRESS_SUCCESS;
    return CUDA_SUCCESS;
}
#endif
