// The parameter block and its upload, the first runtime call of every run.
#ifndef DEVICE_SURVEY_UPLOAD_H
#define DEVICE_SURVEY_UPLOAD_H

#include "gpu/runtime.h"

enum { parameter_count = 1024, parameter_bytes = parameter_count * 4 };

// Fills cpu_buf with 1.0 to 10.0 in elements 0 to 9 and 0.0 in the rest, and
// copies all 4096 bytes host to device, at offset 0, to the symbol
// gpu_const_buf. Returns the copy's status.
cudaError_t upload_parameter_block(float (&cpu_buf)[parameter_count],
                                   unsigned char (&gpu_const_buf)[parameter_bytes]);

#endif
