// The run sequence up to the wait: the upload, the count query, the count
// line, and one property query and device block per device in ordinal order.
#ifndef DEVICE_SURVEY_SURVEY_H
#define DEVICE_SURVEY_SURVEY_H

#include <ostream>

// Writes the report to `report` and one line to `diagnostics` for each failed
// count or property query, naming the runtime's error. Examines neither
// stream; the upload's status is not looked at.
void survey_devices(std::ostream &report, std::ostream &diagnostics);

#endif
