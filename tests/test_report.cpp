// The device report's lines, one conversion at a time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>

#include "report.h"

namespace {

// A device of the given name with every value zero.
gpu::device_props blank(const char *name)
{
    gpu::device_props d;
    // Zeroing comes before the name is copied, so a name cut at the field's size less one still
    // ends in a NUL: strncpy adds none when it fills its limit, and the last byte stays 0 from
    // here.
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.prop.name, name, sizeof d.prop.name - 1);
    return d;
}

// Renders one device into a string, so the tests can compare the exact bytes, line feeds included.
std::string block(const gpu::device_props &d)
{
    std::ostringstream out;
    write_device_block(out, d);
    return out.str();
}

TEST(CountLine, WritesTheCountAndAnEmptyLine)
{
    // The count is written as given: a negative one is neither clamped nor refused.
    const struct {
        int count;
        const char *expected;
    } cases[] = {
        {0, "CUDA device count: 0\n\n"},
        {1, "CUDA device count: 1\n\n"},
        {-1, "CUDA device count: -1\n\n"},
        {INT_MAX, "CUDA device count: 2147483647\n\n"},
    };
    for (const auto &c : cases) {
        std::ostringstream out;
        write_count_line(out, c.count);
        EXPECT_EQ(out.str(), c.expected) << "count " << c.count;
    }
}

// One row of the conversion table: `set` changes a blank device, and `line` must then appear in
// its block as a whole line.
struct line_case {
    const char *what;
    std::function<void(gpu::device_props &)> set;
    const char *line; // the whole line, with the line feed(s) after it
};

TEST(DeviceBlock, ConvertsEachValueToItsUnit)
{
    // Values sit on both sides of each rounding edge. Integer division drops the remainder:
    // 2097151 / 1048576 gives 1, 705500 / 1000 gives 705 and 1536 / 1024 gives 1. Negative values
    // go toward zero, so -1999 / 1000 is -1, where rounding down would give -2. The SIZE_MAX row
    // expects a 64-bit size_t: (2^64 - 1) / 2^20 is 17592186044415.
    const line_case cases[] = {
        {"memory below 1 MiB", [](auto &d) { d.prop.totalGlobalMem = 1048575; }, "Total global memory: 0 MB\n"},
        {"memory at 1 MiB", [](auto &d) { d.prop.totalGlobalMem = 1048576; }, "Total global memory: 1 MB\n"},
        {"memory below 2 MiB", [](auto &d) { d.prop.totalGlobalMem = 2097151; }, "Total global memory: 1 MB\n"},
        {"memory at 16 GiB", [](auto &d) { d.prop.totalGlobalMem = 17179869184u; }, "Total global memory: 16384 MB\n"},
        {"largest memory", [](auto &d) { d.prop.totalGlobalMem = SIZE_MAX; }, "Total global memory: 17592186044415 MB\n"},
        {"const memory in bytes", [](auto &d) { d.prop.totalConstMem = 65536; }, "Total const memory: 65536 B\n"},
        {"shared memory past 32 bits", [](auto &d) { d.prop.sharedMemPerBlock = 4294967297u; }, "Shared memory per block: 4294967297 B\n"},
        {"registers", [](auto &d) { d.prop.regsPerBlock = 65536; }, "Registers per block: 65536\n\n"},
        {"overlap as a digit", [](auto &d) { d.device_overlap = 1; }, "Copying and computing in parallel: 1\n"},
        {"no overlap", [](auto &d) { d.device_overlap = 0; }, "Copying and computing in parallel: 0\n"},
        {"negative SM count", [](auto &d) { d.prop.multiProcessorCount = -5; }, "SM count: -5\n"},
        {"block limits in full", [](auto &d) { d.prop.maxThreadsDim[0] = INT_MAX; d.prop.maxThreadsDim[1] = 1; d.prop.maxThreadsDim[2] = INT_MIN; },
         "Max block dimensions: 2147483647x1x-2147483648\n"},
        {"grid limits in index order", [](auto &d) { d.prop.maxGridSize[0] = 1; d.prop.maxGridSize[1] = 2; d.prop.maxGridSize[2] = 3; },
         "Max grid dimensions: 1x2x3\n\n"},
        {"compute capability", [](auto &d) { d.prop.major = 12; d.prop.minor = 1; }, "Compute compatibility: 12.1\n\n"},
        {"core clock truncated", [](auto &d) { d.clock_rate = 705500; }, "Core clock: 705 MHz\n"},
        {"core clock below 1 MHz", [](auto &d) { d.clock_rate = 999; }, "Core clock: 0 MHz\n"},
        {"negative core clock toward zero", [](auto &d) { d.clock_rate = -1999; }, "Core clock: -1 MHz\n"},
        {"memory clock truncated", [](auto &d) { d.memory_clock_rate = 705500; }, "Memory clock: 705 MHz\n"},
        {"memory clock below 1 MHz", [](auto &d) { d.memory_clock_rate = 999; }, "Memory clock: 0 MHz\n"},
        {"bus width without unit", [](auto &d) { d.prop.memoryBusWidth = 384; }, "Memory bus width: 384\n"},
        {"no L2", [](auto &d) { d.prop.l2CacheSize = 0; }, "L2 cache: 0 KB\n"},
        {"L2 below 1 KiB", [](auto &d) { d.prop.l2CacheSize = 1023; }, "L2 cache: 0 KB\n"},
        {"L2 of 1.5 KiB", [](auto &d) { d.prop.l2CacheSize = 1536; }, "L2 cache: 1 KB\n"},
        {"L2 of 768 KiB", [](auto &d) { d.prop.l2CacheSize = 786432; }, "L2 cache: 768 KB\n"},
        {"negative L2 toward zero", [](auto &d) { d.prop.l2CacheSize = -1536; }, "L2 cache: -1 KB\n"},
    };
    for (const line_case &c : cases) {
        // A fresh device for each row keeps one row's values from reaching the next.
        gpu::device_props d = blank("card");
        c.set(d);
        std::string text = block(d);
        // The line feed put in front ties the match to the start of a line, so a label with extra
        // text before it fails. It can stand before every tested line because the name comes first
        // in the block.
        EXPECT_NE(text.find(std::string("\n") + c.line), std::string::npos)
            << c.what << "\n" << text;
    }
}

TEST(DeviceBlock, WritesTheNameUpToItsNul)
{
    gpu::device_props d = blank("GPU");
    // Bytes after the terminator must not show.
    std::memcpy(d.prop.name + 4, "hidden", 7);
    // The T begins the memory line, which shows that nothing comes between the name's empty line
    // and it.
    EXPECT_EQ(block(d).substr(0, 6), "GPU\n\nT");
}

TEST(DeviceBlock, StopsAnUnterminatedNameAtTheField)
{
    gpu::device_props d = blank("");
    // Fills the last byte too, so the field holds no NUL and only its size can end the name.
    std::memset(d.prop.name, 'A', sizeof d.prop.name);
    // Whatever follows the name field in the record must not reach the line.
    unsigned char *after = reinterpret_cast<unsigned char *>(&d.prop) + sizeof d.prop.name;
    // Nonzero bytes are needed here: the zeros left by blank() would end an overlong read
    // unnoticed.
    std::memset(after, 'B', 8);
    std::string text = block(d);
    // 256 name bytes and two line feeds make 258, the offset where the next check starts.
    EXPECT_EQ(text.substr(0, 258), std::string(256, 'A') + "\n\n");
    EXPECT_EQ(text.substr(258, 20), "Total global memory:");
}

TEST(DeviceBlock, LeavesTheStreamFormattingAlone)
{
    std::ostringstream out;
    write_device_block(out, gpu::device_props{});
    // Flags and fill outlast a single write, so a change left behind would alter whatever the
    // caller prints next.
    EXPECT_EQ(out.flags(), std::ostringstream().flags());
    EXPECT_EQ(out.width(), 0);
    EXPECT_EQ(out.fill(), ' ');
}

} // namespace
