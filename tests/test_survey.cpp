// The run up to the wait, against the fake runtime: whole reports, the
// diagnostics, and the calls made.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "fixtures.h"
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

TEST_F(Survey, ReportsEachFixtureMachineAsItsGolden)
{
    for (const char *name : {"h100", "two", "edges"}) {
        fake_cuda::reset();
        fake_cuda::serve(fixtures::machine(name));
        run();
        EXPECT_EQ(out, golden(std::string(name) + ".txt")) << name;
        EXPECT_EQ(err, "") << name;
    }
}

TEST_F(Survey, NoDeviceIsTheCountLineAlone)
{
    run();
    EXPECT_EQ(out, "CUDA device count: 0\n\n");
    EXPECT_EQ(err, "");
}

TEST_F(Survey, NamesEachFailureAndShowsNoStaleValues)
{
    const struct {
        const char *machine; // see fixtures::script
        std::string out;
        std::string err;
    } cases[] = {
        {"count-not-stored", "CUDA device count: 0\n\n",
         "device-survey: cudaGetDeviceCount: CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)\n"},
        {"stub-driver", "CUDA device count: 0\n\n",
         "device-survey: cudaGetDeviceCount: CUDA driver is a stub library (cudaErrorStubLibrary)\n"},
        {"first-fetch-fails", golden("first-fetch-fails.txt"),
         "device-survey: cudaGetDeviceProperties(0): invalid device ordinal (cudaErrorInvalidDevice)\n"},
        {"later-fetch-fails", golden("later-fetch-fails.txt"),
         "device-survey: cudaGetDeviceProperties(1): invalid device ordinal (cudaErrorInvalidDevice)\n"},
        {"count-past-devices", golden("later-fetch-fails.txt"),
         "device-survey: cudaGetDeviceProperties(1): invalid device ordinal (cudaErrorInvalidDevice)\n"},
        {"copy-fails", golden("h100.txt"), ""},
    };
    for (const auto &c : cases) {
        fake_cuda::reset();
        fixtures::script(c.machine);
        run();
        EXPECT_EQ(out, c.out) << c.machine;
        EXPECT_EQ(err, c.err) << c.machine;
    }
}

TEST_F(Survey, FailedCountQueryWalksNoDevice)
{
    fixtures::script("count-not-stored");
    run();
    EXPECT_EQ(operations(), (std::vector<std::string>{copy_call, "cudaGetDeviceCount"}));
}

TEST_F(Survey, CallsInOrderOncePerDevice)
{
    fake_cuda::serve({fixtures::h100(), fixtures::k80(), fixtures::edges()});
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
        fake_cuda::serve({fixtures::h100()});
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

#if defined(CUDART_VERSION) && CUDART_VERSION >= 13000
// This release's record has no clocks or overlap flag: they come from the
// device's attributes, asked right after its record.
TEST_F(Survey, ReadsTheMovedValuesAsAttributes)
{
    fake_cuda::serve({fixtures::h100()});
    run();
    EXPECT_EQ(fake_cuda::calls(),
              (std::vector<std::string>{copy_call, "cudaGetDeviceCount",
                                        "cudaGetDeviceProperties(0)",
                                        "cudaDeviceGetAttribute(13, 0)",
                                        "cudaDeviceGetAttribute(36, 0)",
                                        "cudaDeviceGetAttribute(15, 0)"}));
}

TEST_F(Survey, NamesAFailedAttributeRead)
{
    fake_cuda::serve({fixtures::h100()});
    fake_cuda::fail(call::device_attribute, fake_cuda::invalid_device);
    run();
    EXPECT_EQ(err, "device-survey: cudaDeviceGetAttribute(0): invalid device ordinal (cudaErrorInvalidDevice)\n");
    EXPECT_NE(out.find("\nCore clock: 0 MHz\nMemory clock: 0 MHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nCopying and computing in parallel: 0\n"), std::string::npos) << out;
}
#endif

} // namespace
