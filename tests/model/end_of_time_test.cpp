// A host may run up to the end of its 64-bit time range. An edge or a HOLD release that falls
// due past that end is asked for at the last instant, never at a time that wrapped round to
// the far past; times short of the end are untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/sim_time.h"
#include "support/recording_host.h"

namespace {

using testing_host::BoundModel;

// Adding to this value as a std::int64_t would be signed overflow, which is undefined, so the
// expected times below are written as subtractions from it.
constexpr std::int64_t last_instant = INT64_MAX;

std::string num(std::int64_t value) { return std::to_string(value); }

// host::time_after, the one add of a span to an instant that the model, the bench and the
// MCUs use: exact short of the end, the last instant at and past it.
TEST(EndOfTime, ASpanAfterAnInstantIsExactUpToTheLastInstantAndStopsThere) {
    struct Case {
        std::int64_t time;
        std::int64_t span;
        std::int64_t expected;
    };
    const std::int64_t nine_million_s = 9000000 * host::ps_per_s;
    const std::vector<Case> cases = {
        {1000, 500000, 501000},
        {-12000000, 12000000, 0},
        {INT64_MIN, 500000, INT64_MIN + 500000},
        {5, 0, 5},
        {last_instant - 500000, 500000, last_instant},  // exactly the last instant
        {last_instant - 499999, 500000, last_instant},  // one past it
        {last_instant, 1, last_instant},
        {last_instant, 0, last_instant},
        {1, last_instant, last_instant},
        {nine_million_s - 2, 1, nine_million_s - 1},  // the scenarios' range end is no limit
        {nine_million_s - 1, last_instant, last_instant},
        {5000000 * host::ps_per_s, 5000000 * host::ps_per_s, last_instant},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::time_after(c.time, c.span), c.expected) << c.time << " + " << c.span;
    }
}

TEST(EndOfTime, ClockStartNearTheEndSchedulesTheLastInstant) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    // The first edge would fall due 499900 past the end, so it is asked for at the end instead.
    bound.model.on_step(last_instant - 100, 1);
    EXPECT_EQ(bound.host.calls_starting("schedule_callback"),
              (std::vector<std::string>{"schedule_callback " + num(last_instant) + " 1"}));
}

TEST(EndOfTime, ClockEdgeNearTheEndSchedulesTheLastInstant) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    // One instant too late for an exact sum: 499999 remain and the half period is 500000.
    bound.model.on_callback(last_instant - 499999, 1);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"set_state TP " + num(last_instant - 499999) + " 0 0 -1",
                                        "schedule_callback " + num(last_instant) + " 1"}));
    bound.host.clear();
    // At the end itself the edge is still driven, now high because the level flipped, and the next
    // one is asked for at the same instant.
    bound.model.on_callback(last_instant, 1);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"set_state TP " + num(last_instant) + " 0 0 1",
                                        "schedule_callback " + num(last_instant) + " 1"}));
}

TEST(EndOfTime, ClockEdgeOneHalfPeriodShortOfTheEndIsExact) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    // The first case reaches the last instant by plain addition; the second, one earlier, must
    // give one less. Together they show that clamping starts no sooner than it has to.
    bound.model.on_callback(last_instant - 500000, 1);
    EXPECT_EQ(bound.host.calls_starting("schedule_callback"),
              (std::vector<std::string>{"schedule_callback " + num(last_instant) + " 1"}));
    bound.host.clear();
    bound.model.on_callback(last_instant - 500001, 1);
    EXPECT_EQ(bound.host.calls_starting("schedule_callback"),
              (std::vector<std::string>{"schedule_callback " + num(last_instant - 1) + " 1"}));
}

TEST(EndOfTime, HoldPulseNearTheEndFallsAtTheLastInstant) {
    BoundModel bound;
    const std::int64_t t = last_instant - 1000;
    // S opens the transaction, without which the strobes would be ignored. DI gets its value
    // before DI_S rises because the model reads the byte on the rising edge.
    bound.host.change("S", t, true);
    bound.host.bus("DI").value = 0x02;
    bound.host.change("DI_S", t, true);
    bound.host.clear();
    bound.host.change("DI_S", t, false);
    // The rise keeps its own time. The release, due 12000000 later with 1000 left, is pulled back
    // to the end.
    EXPECT_EQ(bound.host.calls_starting("set_state HOLD"),
              (std::vector<std::string>{"set_state HOLD " + num(t) + " 0 0 1",
                                        "set_state HOLD " + num(last_instant) + " 0 0 -1"}));
}

TEST(EndOfTime, ReadStrobeFallingAtTheLastInstantHoldsThere) {
    BoundModel bound;
    bound.host.change("S", last_instant, true);
    bound.host.change("DO_S", last_instant, true);
    bound.host.clear();
    bound.host.change("DO_S", last_instant, false);
    // Rise and release share one time here, so their order in the call list is what still makes
    // them a pulse.
    EXPECT_EQ(bound.host.calls_starting("set_state HOLD"),
              (std::vector<std::string>{"set_state HOLD " + num(last_instant) + " 0 0 1",
                                        "set_state HOLD " + num(last_instant) + " 0 0 -1"}));
}

}  // namespace
