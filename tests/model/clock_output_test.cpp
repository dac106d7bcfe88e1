/*
 * Checks the clock the model can put out on TP, by comparing the exact text of the calls it makes
 * on a recording host. The clock is a chain: on_step with 1 schedules a first callback, and each
 * callback with id 1 drives one edge and schedules the next. Times are picoseconds, so the default
 * half period of 500000 is 0.5 us. A test therefore has to start the chain before it can play it
 * with run_edges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using testing_host::BoundModel;

// Plays the callback chain as a host would: each scheduled edge runs at its time.
std::vector<std::string> run_edges(BoundModel& bound, int edges) {
    std::vector<std::string> tp;
    for (int n = 0; n < edges; ++n) {
        // This copy has to be taken before the clear below, and it needs a schedule_callback
        // already recorded by on_step or by the previous round.
        const auto scheduled = bound.host.calls_starting("schedule_callback");
        const std::string& last = scheduled.back();
        // The prefix "schedule_callback " is 18 characters long, so "schedule_callback 501000 1"
        // yields "501000", the text between the prefix and the last space.
        const std::string time = last.substr(18, last.rfind(' ') - 18);
        bound.host.clear();
        bound.model.on_callback(std::stoll(time), 1);
        // Exactly two calls, in this order: the edge, then the request that the next round picks
        // up.
        EXPECT_EQ(bound.host.calls.size(), 2u);
        tp.push_back(bound.host.calls.at(0));
        EXPECT_EQ(bound.host.calls.at(1).rfind("schedule_callback ", 0), 0u);
    }
    return tp;
}

TEST(ClockOutput, StartsBeforeSamplingOneHalfPeriodAhead) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}, {"TRACE", 2}});
    bound.model.on_step(1000, 1);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"schedule_callback 501000 1",
                                        "log_message 84 [MCP23016] Clock enabled on TP",
                                        "schedule_periodic 1000 16000000000 4",
                                        "log_message 84 [MCP23016] Slow sampling rate mode"}));
}

TEST(ClockOutput, FirstEdgeIsLowThenOneEdgePerHalfPeriod) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    bound.model.on_step(1000, 1);
    EXPECT_EQ(run_edges(bound, 4),
              (std::vector<std::string>{"set_state TP 501000 0 0 -1", "set_state TP 1001000 0 0 1",
                                        "set_state TP 1501000 0 0 -1",
                                        "set_state TP 2001000 0 0 1"}));
    EXPECT_EQ(bound.host.calls.back(), "schedule_callback 2501000 1");
}

TEST(ClockOutput, PeriodIsTwiceTheRoundedHalfPeriod) {
    // At 3 MHz half a period is 166666.67 ps, rounded to 166667. The rounded value adds up from
    // edge to edge, giving 333334 and 500001 rather than 333333 and 500000.
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}}, 3000000.0);
    bound.model.on_step(0, 1);
    EXPECT_EQ(run_edges(bound, 3),
              (std::vector<std::string>{"set_state TP 166667 0 0 -1", "set_state TP 333334 0 0 1",
                                        "set_state TP 500001 0 0 -1"}));
}

TEST(ClockOutput, NextEdgeFollowsTheTimeTheHostPassed) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    // No on_step comes first: the next edge is counted from the passed time alone, 7777 + 500000 =
    // 507777.
    bound.model.on_callback(7777, 1);
    EXPECT_EQ(bound.host.calls, (std::vector<std::string>{"set_state TP 7777 0 0 -1",
                                                          "schedule_callback 507777 1"}));
}

TEST(ClockOutput, DisabledClockNeverDrivesTp) {
    BoundModel bound({{"TRACE", 2}});
    bound.model.on_step(0, 1);
    bound.model.on_callback(500000, 1);
    EXPECT_TRUE(bound.host.calls_starting("schedule_callback").empty());
    EXPECT_TRUE(bound.host.calls_starting("set_state TP").empty());
    EXPECT_EQ(bound.host.log_lines, std::vector<std::string>{"[MCP23016] Slow sampling rate mode"});
}

TEST(ClockOutput, OnlyIdOneIsAClockEdge) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    // Id 4 is the one the periodic sampling is scheduled with, so it must not toggle TP when it
    // arrives here.
    for (std::int32_t id : {0, 2, 4, -1, 1000}) {
        bound.model.on_callback(100, id);
    }
    EXPECT_TRUE(bound.host.calls.empty());
    EXPECT_EQ(bound.model.tp_level, 0);
}

TEST(ClockOutput, SecondStartAddsAChainSharingTheLevel) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}});
    bound.model.on_step(0, 1);
    bound.model.on_step(100, 1);
    EXPECT_EQ(bound.host.calls_starting("schedule_callback"),
              (std::vector<std::string>{"schedule_callback 500000 1", "schedule_callback 500100 1"}));
    bound.host.clear();
    // Both chains flip the same tp_level, so the second chain's first edge goes high, 100 ps after
    // the first chain's went low.
    bound.model.on_callback(500000, 1);
    bound.model.on_callback(500100, 1);
    EXPECT_EQ(bound.host.calls_starting("set_state TP"),
              (std::vector<std::string>{"set_state TP 500000 0 0 -1", "set_state TP 500100 0 0 1"}));
}

}  // namespace
