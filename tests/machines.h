// The test machines of tests/machines/, as the fake runtime serves them:
// NAME.machine, read as that folder's README says. The one place in the
// tests that knows which values a runtime release keeps outside its record.
#ifndef DEVICE_SURVEY_MACHINES_H
#define DEVICE_SURVEY_MACHINES_H

#include <string>
#include <vector>

#include "fake/fake_cuda.h"

namespace machines {

// The names of every machine, sorted.
std::vector<std::string> names();

// The devices of a machine. Throws std::runtime_error, naming the file and
// line, for an unknown machine or a line it cannot read.
std::vector<fake_cuda::device> devices(const std::string &name);

// Scripts the fake as the machine: its devices, its count and its failures.
// Throws as devices() does.
void serve(const std::string &name);

// Whether this release reads the clocks and the overlap flag as attributes
// (its record has no such fields), and the calls that read them for one
// device, in the order the survey makes them (none where the record has
// the fields).
extern const bool values_are_attributes;
std::vector<std::string> attribute_calls(int device);

} // namespace machines

#endif
