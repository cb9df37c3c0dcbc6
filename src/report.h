// The device report: all the text the tool writes to standard output.
//
// The stream's formatting state is never touched, so numbers come out in
// plain decimal with no width, fill or grouping. Neither function tests the
// stream: a failed write is lost and the run goes on.
#ifndef DEVICE_SURVEY_REPORT_H
#define DEVICE_SURVEY_REPORT_H

#include <ostream>

#include "gpu/runtime.h"

// "CUDA device count: N" and an empty line.
void write_count_line(std::ostream &out, int device_count);

// The 21 lines of one device: 17 values in five groups, the device's name
// first, each group followed by an empty line but the last.
void write_device_block(std::ostream &out, const gpu::device_props &dp);

#endif
