// The run up to the wait, against the fake runtime: whole reports, the
// diagnostics, and the calls made.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "machines.h"
#include "survey.h"
#include "test_support.h"

namespace {

using fake_cuda::call;

class Survey : public ::testing::Test {
protected:
    void SetUp() override { fake_cuda::reset(); }

    void run()
    {
        std::ostringstream o, e;
        survey_devices(o, e);
        out = o.str();
        err = e.str();
    }

    std::string out, err;
};

const char copy_call[] = "cudaMemcpyToSymbol(count=4096, offset=0, kind=1)";

// The calls of the three operations, leaving out the attribute reads that
// some releases add to each property query.
std::vector<std::string> operations()
{
    std::vector<std::string> kept;
    for (const std::string &c : fake_cuda::calls())
        if (c.rfind("cudaDeviceGetAttribute", 0) != 0)
            kept.push_back(c);
    return kept;
}

// Every machine of tests/machines/ gives its report and its diagnostics,
// byte for byte; a machine without a report is a fault of the folder.
TEST_F(Survey, ReportsEachMachineAsItsGolden)
{
    const std::vector<std::string> names = machines::names();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        fake_cuda::reset();
        machines::serve(name);
        run();
        std::string report, diagnostics;
        ASSERT_TRUE(expected(name + ".txt", report)) << "tests/machines/" << name << ".txt is missing";
        expected(name + ".err", diagnostics);
        EXPECT_EQ(out, report) << name;
        EXPECT_EQ(err, diagnostics) << name;
    }
}

TEST_F(Survey, NoDeviceIsTheCountLineAlone)
{
    run();
    EXPECT_EQ(out, "CUDA device count: 0\n\n");
    EXPECT_EQ(err, "");
}

TEST_F(Survey, FailedCountQueryWalksNoDevice)
{
    machines::serve("count-not-stored");
    run();
    EXPECT_EQ(operations(), (std::vector<std::string>{copy_call, "cudaGetDeviceCount"}));
}

TEST_F(Survey, CallsInOrderOncePerDevice)
{
    std::vector<fake_cuda::device> three;
    for (const char *name : {"h100", "k80", "edges"})
        three.push_back(machines::devices(name).at(0));
    fake_cuda::serve(three);
    run();
    EXPECT_EQ(operations(),
              (std::vector<std::string>{copy_call, "cudaGetDeviceCount",
                                        "cudaGetDeviceProperties(0)",
                                        "cudaGetDeviceProperties(1)",
                                        "cudaGetDeviceProperties(2)"}));
}

TEST_F(Survey, NoPropertyQueryForACountOfZeroOrLess)
{
    for (int count : {0, -1, -2147483647 - 1}) {
        fake_cuda::reset();
        fake_cuda::serve(machines::devices("h100"));
        fake_cuda::store_count(count);
        run();
        EXPECT_EQ(fake_cuda::calls(), (std::vector<std::string>{copy_call, "cudaGetDeviceCount"}))
            << count;
        EXPECT_EQ(out, "CUDA device count: " + std::to_string(count) + "\n\n");
    }
}

TEST_F(Survey, UploadsTheParameterBlockFirst)
{
    run();
    ASSERT_EQ(fake_cuda::copies().size(), 1u);
    const fake_cuda::copy &c = fake_cuda::copies()[0];
    EXPECT_EQ(fake_cuda::calls().front(), copy_call);
    ASSERT_EQ(c.bytes.size(), 4096u);
    EXPECT_NE(c.symbol, nullptr);
    EXPECT_NE(c.symbol, c.src);

    float values[1024];
    std::memcpy(values, c.bytes.data(), sizeof values);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(values[k], static_cast<float>(k + 1)) << "element " << k;
    for (size_t i = 40; i < c.bytes.size(); ++i)
        ASSERT_EQ(c.bytes[i], 0) << "byte " << i;
}

// Releases from 13.0 have no clocks or overlap flag in the record: they
// come from the device's attributes, asked right after its record. Others
// ask no attribute.
TEST_F(Survey, ReadsTheMovedValuesWhereTheReleaseKeepsThem)
{
    machines::serve("h100");
    run();
    std::vector<std::string> calls{copy_call, "cudaGetDeviceCount", "cudaGetDeviceProperties(0)"};
    for (const std::string &c : machines::attribute_calls(0))
        calls.push_back(c);
    EXPECT_EQ(fake_cuda::calls(), calls);
    EXPECT_NE(out.find("\nCore clock: 1980 MHz\nMemory clock: 2619 MHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nCopying and computing in parallel: 1\n"), std::string::npos) << out;
}

TEST_F(Survey, NamesAFailedAttributeRead)
{
    machines::serve("h100");
    fake_cuda::fail(call::device_attribute, fake_cuda::invalid_device);
    run();
    if (!machines::values_are_attributes) {
        // Nothing asks an attribute, so nothing fails.
        std::string report;
        ASSERT_TRUE(expected("h100.txt", report));
        EXPECT_EQ(out, report);
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(err, "device-survey: cudaDeviceGetAttribute(0): invalid device ordinal (cudaErrorInvalidDevice)\n");
    EXPECT_NE(out.find("\nCore clock: 0 MHz\nMemory clock: 0 MHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nCopying and computing in parallel: 0\n"), std::string::npos) << out;
}

} // namespace
