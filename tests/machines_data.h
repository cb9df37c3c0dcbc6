// The text of every file of tests/machines/*.machine, compiled into the
// tests (machines_data.cpp, made by the configure), so that a program
// under an emulator or wine needs no path to them.
#ifndef DEVICE_SURVEY_MACHINES_DATA_H
#define DEVICE_SURVEY_MACHINES_DATA_H

namespace machines_data {

struct entry {
    const char *name; // NAME of NAME.machine
    const char *text;
};

extern const entry all[];
extern const int count;

} // namespace machines_data

#endif
