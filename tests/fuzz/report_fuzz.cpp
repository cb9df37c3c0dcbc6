// libFuzzer target: any bytes as a device's record. Every block must hold
// the name up to its NUL (never past its field) and then the sixteen
// labelled lines, with the empty lines where they belong; the record lives
// on the heap at its exact size, so AddressSanitizer sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "report.h"

namespace {

// Line after the name line: its label, its unit text and the line feeds
// that end it; an empty label marks an empty line.
struct expected_line {
    const char *label;
    const char *unit;
    int parts; // numbers in the value, joined by "x" or "."
};

const expected_line lines[] = {
    {"", "", 0},
    {"Total global memory: ", " MB", 1},
    {"Total const memory: ", " B", 1},
    {"Shared memory per block: ", " B", 1},
    {"Registers per block: ", "", 1},
    {"", "", 0},
    {"Copying and computing in parallel: ", "", 1},
    {"SM count: ", "", 1},
    {"Asyncronous engines count: ", "", 1},
    {"WARP size: ", "", 1},
    {"Max threads per block: ", "", 1},
    {"Max block dimensions: ", "", 3},
    {"Max grid dimensions: ", "", 3},
    {"", "", 0},
    {"Compute compatibility: ", "", 2},
    {"", "", 0},
    {"Core clock: ", " MHz", 1},
    {"Memory clock: ", " MHz", 1},
    {"Memory bus width: ", "", 1},
    {"L2 cache: ", " KB", 1},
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

bool well_formed(const std::string &line, const expected_line &e)
{
    std::size_t label = std::strlen(e.label);
    if (line.compare(0, label, e.label) != 0)
        return false;
    if (e.parts == 0)
        return line.empty();
    std::size_t at = label;
    for (int part = 0; part < e.parts; ++part) {
        if (part > 0) {
            char joint = e.parts == 2 ? '.' : 'x';
            if (at >= line.size() || line[at] != joint)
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
