// Small helpers shared by the test files.
#ifndef DEVICE_SURVEY_TEST_SUPPORT_H
#define DEVICE_SURVEY_TEST_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>

// The expected report kept in tests/golden/NAME.
inline std::string golden(const std::string &name)
{
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        return "<golden file " + name + " missing>";
    return text.str();
}

#endif
