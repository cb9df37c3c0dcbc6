// Small helpers shared by the test files.
#ifndef DEVICE_SURVEY_TEST_SUPPORT_H
#define DEVICE_SURVEY_TEST_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>

// The file NAME of tests/machines/ (a machine's expected report, NAME.txt,
// or standard error, NAME.err) into *text; false, with *text empty, where
// there is none.
inline bool expected(const std::string &name, std::string &text)
{
    std::ifstream in(std::string(MACHINES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = in ? all.str() : "";
    return static_cast<bool>(in);
}

// The expected report NAME, or a text no report can equal.
inline std::string golden(const std::string &name)
{
    std::string text;
    return expected(name, text) ? text : "<file tests/machines/" + name + " missing>";
}

#endif
