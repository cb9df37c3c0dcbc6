// Machines for the fake runtime to serve: cards typed from public data
// sheets, and made-up machines at the edges.
#ifndef DEVICE_SURVEY_FIXTURES_H
#define DEVICE_SURVEY_FIXTURES_H

#include <string>
#include <vector>

#include "fake/fake_cuda.h"

namespace fixtures {

// A zeroed device with this name (at most 255 characters).
fake_cuda::device blank(const char *name);

// A data-centre card of today.
fake_cuda::device h100();
// An older card, for the second slot of a two-device machine.
fake_cuda::device k80();
// Values at the edges of every conversion: below and at whole MiB, clocks
// that truncate, limits at INT_MAX, negative signed values.
fake_cuda::device edges();

// The machine a name stands for ("h100", "two", "edges", "many64"), or an
// empty list for any other name.
std::vector<fake_cuda::device> machine(const std::string &name);

// Scripts the fake as the machine a name stands for, or as one of these
// failures: "count-not-stored", "stub-driver", "first-fetch-fails",
// "later-fetch-fails", "count-past-devices", "copy-fails",
// "unterminated-name". Any other name serves no device.
void script(const std::string &name);

} // namespace fixtures

#endif
