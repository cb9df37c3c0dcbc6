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

// The seventeen lines of one device, with the empty lines among them.
void write_device_block(std::ostream &out, const gpu::device_props &dp);

#endif
