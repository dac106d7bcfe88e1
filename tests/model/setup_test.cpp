/*
 * Checks what binding a fresh model to a host does: which pins, buses and properties it asks for
 * and in what order, where it keeps the results, and how it turns the clock into periods. The
 * recording host notes the calls as text and serves as both instance and circuit. Properties have
 * to be set on it before bind_to_host, since setup reads them there. BoundModel hands over a model
 * already bound and with an empty call list, so tests of the setup calls bind by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using mcp23016::ExpanderModel;
using testing_host::BoundModel;
using testing_host::RecordingHost;

// Built in the order of the calls: eight named pins, sixteen port pins from GP0.0 to GP1.7, then
// buses and change handlers, properties, the HOLD drive and the popup. A change to the setup
// sequence has to be made here too.
std::vector<std::string> expected_setup_calls() {
    std::vector<std::string> calls;
    for (const char* name : {"DI_S", "DO_S", "S", "SR", "P", "TP", "$INT$", "HOLD"}) {
        calls.push_back(std::string("find_pin ") + name + " 1");
    }
    for (int port = 0; port < 2; ++port) {
        for (int bit = 0; bit < 8; ++bit) {
            calls.push_back("find_pin GP" + std::to_string(port) + "." + std::to_string(bit) + " 1");
        }
    }
    calls.insert(calls.end(), {
                                  "find_bus GP0. 0 8 1",
                                  "find_bus GP1. 0 8 1",
                                  "set_change_handler DI_S",
                                  "set_change_handler DO_S",
                                  "set_change_handler S",
                                  "set_change_handler SR",
                                  "set_change_handler P",
                                  "find_bus DO 0 8 1",
                                  "find_bus DI 0 8 1",
                                  "attach_model DI 0",
                                  "read_int_property TRACE 0",
                                  "read_int_property TRACE_INTR 0",
                                  "read_int_property TRACE_WR 0",
                                  "read_int_property TRACE_RD 0",
                                  "read_bool_property GENERATE_TPCLKOUT 0",
                                  "read_real_property CLOCK 1000000.000000",
                                  "set_state HOLD 0 0 0 -1",
                                  "create_popup 1 2 MCP23016 Registers 30 15 8",
                              });
    return calls;
}

TEST(Setup, CallsTheHostInExactlyThisOrder) {
    RecordingHost host;
    ExpanderModel model;
    model.bind_to_host(&host, &host);
    EXPECT_EQ(host.calls, expected_setup_calls());
    EXPECT_EQ(model.instance, &host);
    EXPECT_EQ(model.circuit, &host);
    EXPECT_EQ(model.popup, &host.popup);
}

// Comparing addresses shows that each field holds the very pin or bus the host keeps under that
// name. The array index is the bit number: gp0_pins[3] is GP0.3.
TEST(Setup, StoresEachHandleUnderItsName) {
    BoundModel bound;
    EXPECT_EQ(bound.model.pin_int, &bound.host.pin("$INT$"));
    EXPECT_EQ(bound.model.pin_tp, &bound.host.pin("TP"));
    EXPECT_EQ(bound.model.gp0_pins[3], &bound.host.pin("GP0.3"));
    EXPECT_EQ(bound.model.gp1_pins[7], &bound.host.pin("GP1.7"));
    EXPECT_EQ(bound.model.bus_di, &bound.host.bus("DI"));
    EXPECT_EQ(bound.model.bus_do, &bound.host.bus("DO"));
    EXPECT_EQ(bound.model.bus_gp1, &bound.host.bus("GP1."));
}

// Without a CLOCK property the model runs at 1 MHz, whose half period is 1e12 / (2 * 1e6) = 500000
// ps.
TEST(Setup, AbsentPropertiesGiveSilentChannelsNoClockAndDefaultPeriods) {
    BoundModel bound;
    EXPECT_EQ(bound.model.tp_enabled, 0);
    EXPECT_EQ(bound.model.half_period, 500000);
    EXPECT_EQ(bound.model.fast_period, 100000000);
    EXPECT_EQ(bound.model.slow_period, 16000000000);
    for (const auto* channel : {&bound.model.trace_main, &bound.model.trace_intr,
                                &bound.model.trace_wr, &bound.model.trace_rd}) {
        EXPECT_EQ(channel->level, 0);
        EXPECT_EQ(channel->break_enabled, 0);
    }
}

struct PeriodCase {
    double clock_hz;
    std::int64_t half, fast, slow;
    friend void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.clock_hz << " Hz"; }
};

class SetupPeriods : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(SetupPeriods, DerivesRoundedHalfPeriodAndBothSamplingPeriods) {
    const PeriodCase c = GetParam();
    RecordingHost host;
    host.set_real_property("CLOCK", c.clock_hz);
    ExpanderModel model;
    model.bind_to_host(&host, &host);
    EXPECT_EQ(model.half_period, c.half);
    EXPECT_EQ(model.fast_period, c.fast);
    EXPECT_EQ(model.slow_period, c.slow);
    // A usable clock must leave the log empty, even one that needed rounding.
    EXPECT_TRUE(host.log_lines.empty());
}

// The half period is 5e11 / clock in picoseconds, rounded; the sampling periods are 200 and 32000
// times that rounded value. For 3 MHz, 166666.67 becomes 166667, and the periods are 33333400 and
// 5333344000. Multiplying before rounding would give a fast period of 33333333 instead.
INSTANTIATE_TEST_SUITE_P(Clocks, SetupPeriods,
                         ::testing::Values(PeriodCase{1000000.0, 500000, 100000000, 16000000000},
                                           PeriodCase{3000000.0, 166667, 33333400, 5333344000},
                                           PeriodCase{3686400.0, 135634, 27126800, 4340288000},
                                           PeriodCase{32768.0, 15258789, 3051757800,
                                                      488281248000},
                                           // the slowest clock whose slow period still fits
                                           PeriodCase{0.002, 250000000000000, 50000000000000000,
                                                      8000000000000000000}));

// The text is the clock as the log line prints it, down to the sign of -0 and the exponent form.
struct BadClockCase {
    double clock_hz;
    const char* spelled;
    friend void PrintTo(const BadClockCase& c, std::ostream* os) { *os << c.spelled << " Hz"; }
};

class SetupBadClock : public ::testing::TestWithParam<BadClockCase> {};

// A clock that gives no usable period falls back to 1 MHz and says so, with every trace
// channel silent.
TEST_P(SetupBadClock, FallsBackToOneMegahertzWithOneLogLine) {
    const BadClockCase c = GetParam();
    RecordingHost host;
    host.set_real_property("CLOCK", c.clock_hz);
    ExpanderModel model;
    model.bind_to_host(&host, &host);
    EXPECT_EQ(model.half_period, 500000);
    EXPECT_EQ(model.fast_period, 100000000);
    EXPECT_EQ(model.slow_period, 16000000000);
    EXPECT_EQ(host.log_lines, std::vector<std::string>{std::string("[MCP23016] CLOCK ") +
                                                       c.spelled +
                                                       " Hz is not usable; using 1000000 Hz instead"});
}

// The limits follow from the half period of 5e11 / clock. At 1e12 Hz it is exactly 0.5 ps, and the
// case expects that not to count as 1. At 0.001 Hz it is 5e14 ps, and 32000 times that is 1.6e19,
// more than the 9.22e18 a signed 64-bit value holds; 0.002 Hz gives 8e18 and still fits.
INSTANTIATE_TEST_SUITE_P(
    Clocks, SetupBadClock,
    ::testing::Values(BadClockCase{0.0, "0"}, BadClockCase{-0.0, "-0"}, BadClockCase{-1.0, "-1"},
                      BadClockCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                      BadClockCase{std::numeric_limits<double>::infinity(), "inf"},
                      BadClockCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      BadClockCase{1e12, "1e+12"},       // half period rounds to 0 ps
                      BadClockCase{1e300, "1e+300"},     // far below 1 ps
                      BadClockCase{0.001, "0.001"},      // slow period beyond 64 bits
                      BadClockCase{1e-300, "1e-300"}));  // half period beyond any range

// 5 must come back as 5: the flag is not reduced to 0 or 1.
TEST(Setup, KeepsTheClockOutputFlagAsTheHostReturnsIt) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 5}});
    EXPECT_EQ(bound.model.tp_enabled, 5);
    EXPECT_TRUE(bound.host.calls.empty());  // setup starts no clock
}

// INT in particular gets no state during setup; a sample drives it later.
TEST(Setup, HoldIsTheOnlyPinDriven) {
    RecordingHost host;
    ExpanderModel model;
    model.bind_to_host(&host, &host);
    std::vector<std::string> drives = host.calls_starting("set_state");
    EXPECT_EQ(drives, std::vector<std::string>{"set_state HOLD 0 0 0 -1"});
}

// The host keeps the last descriptor and caption even though BoundModel starts with an empty call
// list, so the fields can be checked one by one.
TEST(Setup, PopupDescriptorAsksForThirtyByFifteen) {
    BoundModel bound;
    EXPECT_EQ(bound.host.last_descriptor.first_code, 1);
    EXPECT_EQ(bound.host.last_descriptor.second_code, 2);
    EXPECT_EQ(bound.host.last_caption, "MCP23016 Registers");
    EXPECT_EQ(bound.host.last_descriptor.width, 30);
    EXPECT_EQ(bound.host.last_descriptor.height, 15);
    EXPECT_EQ(bound.host.last_descriptor.last_code, 8);
}

}  // namespace
