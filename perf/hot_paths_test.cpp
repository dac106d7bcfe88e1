// The floors make exactly the host calls of the model's paths: same operations on the same
// objects with the same arguments, in the same order. Seen through the recording host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hot_paths.h"
#include "support/recording_host.h"

namespace {

using perf::HotPath;
using testing_host::RecordingHost;

constexpr int runs = 4;
constexpr perf::SimTime first_time = 1'000'000'000;

std::vector<std::string> model_calls(HotPath path, const std::string& property = {},
                                     std::int32_t value = 0) {
    RecordingHost host;
    mcp23016::ExpanderModel model;
    if (!property.empty()) host.set_int_property(property, value);
    perf::arrange(path, host, model);
    host.clear();
    perf::Floor unused;
    for (int n = 0; n < runs; ++n) {
        perf::run_body(path, perf::Side::Model, model, unused, first_time + n * perf::path_step);
    }
    return host.calls;
}

// The calls of a floor, made from the loop (Side::Floor) or through an entry (Side::Entry).
std::vector<std::string> floor_calls(HotPath path, perf::Side side) {
    RecordingHost host;
    mcp23016::ExpanderModel model;
    perf::arrange(path, host, model);
    perf::Floor floor = perf::floor_for(model);
    host.clear();
    for (int n = 0; n < runs; ++n) {
        perf::run_body(path, side, model, floor, first_time + n * perf::path_step);
    }
    return host.calls;
}

class HotPathTest : public testing::TestWithParam<HotPath> {};

TEST_P(HotPathTest, FloorMakesTheModelsCalls) {
    const auto model = model_calls(GetParam());
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(model, floor_calls(GetParam(), perf::Side::Floor));
    EXPECT_EQ(model, floor_calls(GetParam(), perf::Side::Entry));
    // Every run of the body makes the same number of calls.
    EXPECT_EQ(model.size() % runs, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, HotPathTest, testing::ValuesIn(perf::all_hot_paths),
                         [](const testing::TestParamInfo<HotPath>& info) {
                             return std::string(perf::hot_path_info(info.param).key);
                         });

TEST(HotPathShape, WrittenByteDrivesBothPortsWithMixedStates) {
    const auto calls = model_calls(HotPath::WrittenByte);
    ASSERT_EQ(calls.size(), 18u * runs);
    EXPECT_EQ(calls[0], "is_high DI_S");
    EXPECT_EQ(calls[1], "read_value DI");
    // GP0.0 is an input, GP0.4 an output at latch bit 1, GP0.5 at 0.
    EXPECT_EQ(calls[2], "set_state_timed GP0.0 1000000000 0 0 0 2");
    EXPECT_EQ(calls[6], "set_state_timed GP0.4 1000000000 0 0 0 1");
    EXPECT_EQ(calls[7], "set_state_timed GP0.5 1000000000 0 0 0 -1");
}

TEST(HotPathShape, SilentTraceRunsThroughTheCaptureLine) {
    // With its channel on, the same path writes the capture line every run.
    const auto calls = model_calls(HotPath::SilentTrace, "TRACE_INTR", 2);
    int lines = 0;
    for (const auto& call : calls) {
        if (call.rfind("log_message 84 [MCP23016 INTR] Port GP0", 0) == 0) ++lines;
    }
    EXPECT_EQ(lines, runs);
    // And the change-captured path, already reported, never does.
    for (const auto& call : model_calls(HotPath::SampleChange, "TRACE_INTR", 2)) {
        EXPECT_EQ(call.rfind("log_message", 0), std::string::npos) << call;
    }
}

TEST(HotPathShape, WrittenByteTestsItsTraceChannel) {
    int lines = 0;
    for (const auto& call : model_calls(HotPath::WrittenByte, "TRACE_WR", 2)) {
        if (call.rfind("log_message 84 [MCP23016 WR] OLAT", 0) == 0) ++lines;
    }
    EXPECT_EQ(lines, runs);
}

TEST(HotPathShape, ReadByteReadsThePorts) {
    int lines = 0;
    for (const auto& call : model_calls(HotPath::ReadByte, "TRACE_RD", 2)) {
        if (call.rfind("log_message 84 [MCP23016 RD] GP", 0) == 0) ++lines;
    }
    EXPECT_EQ(lines, runs);
}

}  // namespace
