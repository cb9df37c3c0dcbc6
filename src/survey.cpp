#include "survey.h"

#include <cstdio>

#include "gpu/runtime.h"
#include "report.h"
#include "upload.h"

// One line, composed first so that it reaches the stream in one piece even
// when many nodes' tools share one terminal.
static void report_failure(std::ostream &diagnostics, const char *call,
                           int device, cudaError_t status)
{
    char line[1024];
    if (device < 0)
        (void)std::snprintf(line, sizeof line, "device-survey: %s: %s (%s)\n",
                            call, gpu::error_string(status),
                            gpu::error_name(status));
    else
        (void)std::snprintf(line, sizeof line,
                            "device-survey: %s(%d): %s (%s)\n", call, device,
                            gpu::error_string(status), gpu::error_name(status));
    diagnostics << line;
}

void survey_devices(std::ostream &report, std::ostream &diagnostics)
{
    float cpu_buf[parameter_count];
    unsigned char gpu_const_buf[parameter_bytes];
    // A failed query may store nothing; 0 then means no device is walked.
    int device_count = 0;
    gpu::device_props dp;
    const char *call;

    (void)upload_parameter_block(cpu_buf, gpu_const_buf);

    cudaError_t status = gpu::get_device_count(&device_count);
    if (status != cudaSuccess)
        report_failure(diagnostics, "cudaGetDeviceCount", -1, status);
    write_count_line(report, device_count);

    for (int device = 0; device < device_count; ++device) {
        status = gpu::get_device_properties(&dp, device, &call);
        if (status != cudaSuccess)
            report_failure(diagnostics, call, device, status);
        write_device_block(report, dp);
    }
}
