// libFuzzer target: any bytes as a device's record. Every block must hold
// the name up to its NUL (never past its field) and then the lines of a
// report's block, each with its label, its numbers and its unit as the
// golden report of tests/machines/h100.txt has them, and the empty lines
// where it has them; the record lives on the heap at its exact size, so
// AddressSanitizer sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace {

// A line of a device block after its name line: its label (up to ": "),
// the joint between its numbers ('x' or '.'), how many numbers, and the
// unit text after them; an empty label marks an empty line.
struct expected_line {
    std::string label;
    char joint;
    int parts;
    std::string unit;
};

// A decimal integer, optionally negative, with no leading zeros.
bool number(const std::string &s, std::size_t &at)
{
    std::size_t start = at;
    if (at < s.size() && s[at] == '-')
        ++at;
    std::size_t digits = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at;
    if (at == digits)
        return false;
    if (s[digits] == '0' && at - digits > 1)
        return false;
    return !(s[start] == '-' && at - digits == 1 && s[digits] == '0');
}

// The shape of a golden block line, its values read past as well_formed
// reads them.
expected_line shape_of(const std::string &line)
{
    expected_line e{"", 'x', 0, ""};
    std::size_t colon = line.find(": ");
    if (line.empty() || colon == std::string::npos)
        return e;
    e.label = line.substr(0, colon + 2);
    std::size_t at = colon + 2;
    char joint = 'x';
    for (std::size_t next = at; number(line, next);) {
        if (e.parts++ > 0)
            e.joint = joint;
        at = next;
        if (at >= line.size() || (line[at] != 'x' && line[at] != '.'))
            break;
        joint = line[at];
        next = at + 1;
    }
    e.unit = line.substr(at);
    return e;
}

// The lines after the name line of the golden single-device report.
std::vector<expected_line> golden_lines()
{
    std::ifstream in(MACHINES_DIR "/h100.txt", std::ios::binary);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    // "CUDA device count: 1", an empty line, the name line, then the block.
    if (all.size() < 4 || all[0] != "CUDA device count: 1") {
        std::fprintf(stderr, "report_fuzz: cannot read the golden report " MACHINES_DIR "/h100.txt\n");
        std::abort();
    }
    std::vector<expected_line> lines;
    for (std::size_t i = 3; i < all.size(); ++i)
        lines.push_back(shape_of(all[i]));
    return lines;
}

bool well_formed(const std::string &line, const expected_line &e)
{
    if (line.compare(0, e.label.size(), e.label) != 0)
        return false;
    if (e.parts == 0)
        return line.size() == e.label.size() + e.unit.size() && line.compare(e.label.size(), std::string::npos, e.unit) == 0;
    std::size_t at = e.label.size();
    for (int part = 0; part < e.parts; ++part) {
        if (part > 0) {
            if (at >= line.size() || line[at] != e.joint)
                return false;
            ++at;
        }
        if (!number(line, at))
            return false;
    }
    return line.compare(at, std::string::npos, e.unit) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::unique_ptr<gpu::device_props> dp(new gpu::device_props);
    std::memset(dp.get(), 0, sizeof *dp);
    std::memcpy(dp.get(), data, size < sizeof *dp ? size : sizeof *dp);

    std::ostringstream out;
    write_device_block(out, *dp);
    const std::string text = out.str();

    const char *name = dp->prop.name;
    std::size_t name_length = 0;
    while (name_length < sizeof dp->prop.name && name[name_length] != '\0')
        ++name_length;
    if (text.compare(0, name_length, name, name_length) != 0 ||
        text.compare(name_length, 1, "\n") != 0)
        std::abort();

    static const std::vector<expected_line> lines = golden_lines();
    std::size_t at = name_length + 1;
    for (const expected_line &e : lines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos || !well_formed(text.substr(at, end - at), e))
            std::abort();
        at = end + 1;
    }
    if (at != text.size())
        std::abort();
    return 0;
}
