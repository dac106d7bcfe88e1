/*
 * Checks the trace channels of the MCP23016 model: how an integer property becomes a level and a
 * break flag, which lines reach the host's log, and how long a line may be. The parameterised and
 * the two-channel tests go through a bound model, so a bus write or read produces the trace. The
 * fixture tests open a channel by hand on a recording host and look at what it stores, asks for
 * and prints. Results are compared as the host's recorded text, order included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"
#include "trace/trace_channel.h"

namespace {

using testing_host::BoundModel;
using testing_host::RecordingHost;

const std::string write_line = "log_message 84 [MCP23016 WR] OLAT0 was written with $1F";
const std::string break_call =
    "break_simulation self Diagnostic breakpoint - see simulation log for details.";

struct LevelCase {
    std::int32_t property;
    std::uint8_t level;
    std::uint8_t break_enabled;
    // A line is expected from level 2 upward, and a break only together with a line: 4 and 5 set
    // the break flag but stay below level 2, so they expect neither.
    bool writes;
    bool breaks;
    // GoogleTest finds this through argument-dependent lookup and shows a failing case by its
    // property value instead of dumping the struct's bytes.
    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << "value " << c.property; }
};

class TraceLevels : public ::testing::TestWithParam<LevelCase> {};

// Writing OLAT0 through the bus with TRACE_WR at each value: the channel's fields, and the
// log and break calls in the order the host sees them.
TEST_P(TraceLevels, PropertyValueSetsLevelAndBreak) {
    const LevelCase c = GetParam();
    BoundModel bound({{"TRACE_WR", c.property}});
    EXPECT_EQ(bound.model.trace_wr.level, c.level);
    EXPECT_EQ(bound.model.trace_wr.break_enabled, c.break_enabled);

    bound.write(0, mcp23016::OLAT0, {0x1F});
    std::vector<std::string> traced;
    // Searching with rfind at position 0 is a prefix test. The write's other host calls are
    // dropped, but the GP0.0 call stays, because it fixes the trace ahead of the pin change.
    for (const auto& call : bound.host.calls) {
        if (call.rfind("log_message", 0) == 0 || call.rfind("break_simulation", 0) == 0 ||
            call.rfind("set_state_timed GP0.0 ", 0) == 0) {
            traced.push_back(call);
        }
    }
    std::vector<std::string> expected;
    if (c.writes) {
        expected.push_back(write_line);
    }
    if (c.breaks) {
        expected.push_back(break_call);
    }
    expected.push_back("set_state_timed GP0.0 40000000 0 0 0 2");
    EXPECT_EQ(traced, expected);
}

// The cases fit one rule: only the low byte counts, its bit 2 goes to break_enabled and the rest
// to level. So 255 (0xFF) gives 0xFB = 251 and 4, -1 has the same low byte, and 256 gives 0 for
// both.
INSTANTIATE_TEST_SUITE_P(Values, TraceLevels,
                         ::testing::Values(LevelCase{0, 0, 0, false, false},
                                           LevelCase{1, 1, 0, false, false},
                                           LevelCase{2, 2, 0, true, false},
                                           LevelCase{3, 3, 0, true, false},
                                           LevelCase{4, 0, 4, false, false},
                                           LevelCase{5, 1, 4, false, false},
                                           LevelCase{6, 2, 4, true, true},
                                           LevelCase{7, 3, 4, true, true},
                                           LevelCase{8, 8, 0, true, false},
                                           LevelCase{255, 251, 4, true, true},
                                           LevelCase{256, 0, 0, false, false},
                                           LevelCase{258, 2, 0, true, false},
                                           LevelCase{-1, 251, 4, true, true}));

// The list must hold exactly the read's line: a line from the silent write channel would fail the
// comparison as surely as a missing read line.
TEST(TraceChannel, ChannelsAreIndependent) {
    BoundModel bound({{"TRACE_RD", 2}, {"TRACE_WR", 0}});
    bound.write(0, mcp23016::OLAT0, {0x01});
    bound.model.regs[mcp23016::GP0] = 0x42;
    bound.read(1000000000, mcp23016::GP0, 1);
    EXPECT_EQ(bound.host.log_lines, std::vector<std::string>{"[MCP23016 RD] GP0 is read. GP0: $42"});
}

// Drives TraceChannel directly, as the model's handlers do.
class DirectChannel : public ::testing::Test {
protected:
    RecordingHost host;
    mcp23016::TraceChannel channel = {};
    // The property has to be set before the channel opens, since opening reads it. Clearing the
    // record afterwards leaves just the calls that print makes.
    void open(std::int32_t value, const char* prefix = "MCP23016") {
        host.set_int_property("TRACE", value);
        channel.open(&host, &host, "TRACE", prefix);
        host.clear();
    }
};

TEST_F(DirectChannel, OpenReadsItsPropertyWithDefaultZero) {
    open(2);
    // A host without any property set answers with the default passed in the call, the 0 at the
    // end of the recorded text, hence level 0.
    RecordingHost fresh;
    mcp23016::TraceChannel other = {};
    other.open(&fresh, &fresh, "TRACE_INTR", "MCP23016 INTR");
    EXPECT_EQ(fresh.calls, std::vector<std::string>{"read_int_property TRACE_INTR 0"});
    EXPECT_EQ(other.level, 0);
    EXPECT_STREQ(other.prefix, "MCP23016 INTR");
}

TEST_F(DirectChannel, FormatWithoutConversionsIsLoggedBehindThePrefix) {
    open(2);
    EXPECT_EQ(channel.print("Clock enabled on TP"), 1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"log_message 84 [MCP23016] Clock enabled on TP"});
}

TEST_F(DirectChannel, ConversionsAreLeftForTheHost) {
    open(2);
    channel.print("value $%02X, 100%%", 31);
    EXPECT_EQ(host.log_lines, std::vector<std::string>{"[MCP23016] value $1F, 100%"});
}

TEST_F(DirectChannel, PrintAnswersOneAlsoWithABreak) {
    open(6);
    EXPECT_EQ(channel.print("x"), 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"log_message 84 [MCP23016] x", break_call}));
}

TEST_F(DirectChannel, OverlongLineIsCutToTheBuffer) {
    const std::string prefix(600, 'P');
    open(2, prefix.c_str());
    const std::string format(600, 'F');
    channel.print(format.c_str());
    ASSERT_EQ(host.log_lines.size(), 1u);
    // The whole text would be 1 + 600 + 2 + 600 = 1203 characters. The first 1023 remain, so the
    // prefix survives and 420 of the F's follow it.
    const std::string expected = ("[" + prefix + "] " + format).substr(0, 1023);
    EXPECT_EQ(host.log_lines[0], expected);
}

TEST_F(DirectChannel, LineOfExactlyTheBufferIsKeptWhole) {
    const std::string prefix(500, 'P');
    open(2, prefix.c_str());
    // 1 + 500 + 2 + 520 = 1023 characters, the longest line that loses nothing.
    const std::string format(1020 - 500, 'F');
    channel.print(format.c_str());
    EXPECT_EQ(host.log_lines.at(0), "[" + prefix + "] " + format);
}

}  // namespace
