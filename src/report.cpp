/*
 * Formats the count line and one device's block straight onto the caller's stream. The clocks and
 * the overlap flag come from the fields beside the runtime's record, the other values from the
 * record itself.
 */
#include "report.h"

#include <cstring>

void write_count_line(std::ostream &out, int device_count)
{
    out << "CUDA device count: " << device_count << "\n\n";
}

void write_device_block(std::ostream &out, const gpu::device_props &dp)
{
    const cudaDeviceProp &p = dp.prop;

    // The record promises a NUL within its name field; a runtime that breaks
    // the promise must not make the report read past the field.
    char name[sizeof p.name + 1];
    // A name that fills all 256 bytes gives length 256; the buffer's one extra byte then holds the
    // NUL.
    std::size_t length = strnlen(p.name, sizeof p.name);
    std::memcpy(name, p.name, length);
    name[length] = '\0';

    out << name << "\n\n";
    // The shift drops the remainder: 85029683200 bytes print as 81090 MB, and 1048575 bytes as 0
    // MB.
    out << "Total global memory: " << (p.totalGlobalMem >> 20) << " MB\n";
    out << "Total const memory: " << p.totalConstMem << " B\n";
    out << "Shared memory per block: " << p.sharedMemPerBlock << " B\n";
    out << "Registers per block: " << p.regsPerBlock << "\n\n";
    out << "Copying and computing in parallel: " << dp.device_overlap << "\n";
    out << "SM count: " << p.multiProcessorCount << "\n";
    out << "Asyncronous engines count: " << p.asyncEngineCount << "\n";
    out << "WARP size: " << p.warpSize << "\n";
    out << "Max threads per block: " << p.maxThreadsPerBlock << "\n";
    out << "Max block dimensions: " << p.maxThreadsDim[0] << "x"
        << p.maxThreadsDim[1] << "x" << p.maxThreadsDim[2] << "\n";
    out << "Max grid dimensions: " << p.maxGridSize[0] << "x"
        << p.maxGridSize[1] << "x" << p.maxGridSize[2] << "\n\n";
    out << "Compute compatibility: " << p.major << "." << p.minor << "\n\n";
    // Integer division cuts toward zero, so 705500 kHz prints 705 MHz.
    out << "Core clock: " << dp.clock_rate / 1000 << " MHz\n";
    out << "Memory clock: " << dp.memory_clock_rate / 1000 << " MHz\n";
    out << "Memory bus width: " << p.memoryBusWidth << "\n";
    out << "L2 cache: " << p.l2CacheSize / 1024 << " KB\n";
}
