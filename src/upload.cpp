/*
 * Fills the host block, then copies it to the symbol in one runtime call.
 */
#include "upload.h"

#include <cstring>

// parameter_bytes counts 4 bytes per value, so another float size would make the copy's length
// differ from the destination's.
static_assert(sizeof(float) == 4, "the block is 1024 single-precision values");

cudaError_t upload_parameter_block(float (&cpu_buf)[parameter_count],
                                   unsigned char (&gpu_const_buf)[parameter_bytes])
{
    std::memset(cpu_buf, 0, sizeof cpu_buf);
    for (int k = 0; k < 10; ++k)
        cpu_buf[k] = static_cast<float>(k + 1);

    return gpu::copy_to_symbol(gpu_const_buf, cpu_buf, sizeof cpu_buf, 0,
                               cudaMemcpyHostToDevice);
}
