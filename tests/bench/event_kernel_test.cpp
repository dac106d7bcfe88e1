#include "bench/circuit/event_kernel.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bench::EventKernel;
using bench::SimTime;

// Writes each event as "time:arg" and each step of time as "advance from->to" into one list, so a
// comparison of that list checks order and times together.
struct Recorder final : bench::EventTarget, bench::TimeObserver {
    std::vector<std::string> seen;
    EventKernel* kernel = nullptr;
    // The tests schedule no negative arg, so -1 means that no event halts the kernel.
    std::int64_t halt_on = -1;
    void fire(SimTime time, std::int64_t arg) override {
        seen.push_back(std::to_string(time) + ":" + std::to_string(arg));
        // The halt is requested from inside the event, which still runs to its end: with halt_on
        // at 1000000 the follower below is scheduled all the same.
        if (arg == halt_on) kernel->halt();
        // Arg 1000000 schedules a follower at the same instant, behind everything queued.
        if (arg == 1000000) kernel->schedule(time, this, 1000001);
    }
    void time_advancing(SimTime from, SimTime to) override {
        seen.push_back("advance " + std::to_string(from) + "->" + std::to_string(to));
    }
};

TEST(EventKernel, RunsByTimeThenBySchedulingOrder) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule(30, &r, 1);
    kernel.schedule(10, &r, 2);
    kernel.schedule(30, &r, 3);
    kernel.schedule(10, &r, 1000000);
    kernel.schedule(10, &r, 4);
    kernel.schedule(20, &r, 5);
    // At 10 the queue holds 2, 1000000 and 4. The follower 1000001 is scheduled while 1000000
    // runs, when 4 already waits at that instant, so it comes after 4.
    EXPECT_TRUE(kernel.run(1000));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"10:2", "10:1000000", "10:4", "10:1000001", "20:5", "30:1", "30:3"}));
    // Time stays at the last event run; it does not move on to the limit of 1000.
    EXPECT_EQ(kernel.now(), 30);
    // Six events were scheduled from here and one by the event 1000000.
    EXPECT_EQ(kernel.events_run(), 7u);
}

// A new event due before every near event but the next goes one place in, behind the events
// already due at its time; one due after more of them takes its place among them.
TEST(EventKernel, EventsOnePlaceInRunAfterThoseDueAtTheirTime) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule(20, &r, 1);
    kernel.schedule(10, &r, 2);
    kernel.schedule(15, &r, 3);
    kernel.schedule(10, &r, 4);
    // Due after both events at 10 and before those at 15 and 20, so it has to go in between them.
    kernel.schedule(12, &r, 5);
    kernel.schedule(20, &r, 6);
    EXPECT_TRUE(kernel.run(1000));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"10:2", "10:4", "12:5", "15:3", "20:1", "20:6"}));
}

TEST(EventKernel, ManyEventsAtOneInstantKeepTheirOrder) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    // Even args go to 50 and odd ones to 40, turn by turn, so two groups of 500 grow at once. The
    // i-th event at 40 is therefore 2 * i + 1, and the i-th at 50 is 2 * i.
    for (int i = 0; i < 1000; ++i) kernel.schedule(i % 2 == 0 ? 50 : 40, &r, i);
    kernel.run(100);
    ASSERT_EQ(r.seen.size(), 1000u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(r.seen[static_cast<std::size_t>(i)], "40:" + std::to_string(2 * i + 1));
    for (int i = 0; i < 500; ++i) EXPECT_EQ(r.seen[static_cast<std::size_t>(500 + i)], "50:" + std::to_string(2 * i));
}

// Events far ahead, some scheduled in the order of their times and some not, reach the
// kernel's near stretch together while near events are still waiting there: all run by time,
// then by scheduling order.
TEST(EventKernel, FarEventsReachedTogetherRunBehindTheNearOnesInOrder) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    // In 25ths of the near stretch: most of them far at first.
    constexpr SimTime us = EventKernel::near_span / 25;
    // Seen from time 0, the entries 1, 20, 13 and 14 lie within the 25 units of the near stretch
    // and the other eight beyond it. The far ones rise, fall and repeat: 60, 60, 50, 60, 70, then
    // three times 30.
    const SimTime times[] = {1 * us, 60 * us, 60 * us, 50 * us, 20 * us, 60 * us,
                             70 * us, 13 * us, 14 * us, 30 * us, 30 * us, 30 * us};
    // The arg is the place in the list counted from 1, so it also records the scheduling order.
    for (std::size_t i = 0; i < std::size(times); ++i) kernel.schedule(times[i], &r, static_cast<std::int64_t>(i + 1));
    EXPECT_TRUE(kernel.run(100 * us));
    std::vector<std::string> expected;
    // Pairs of a time in units of us and an arg. Where times are equal, as for 10, 11 and 12 at
    // 30, the args rise.
    for (std::pair<SimTime, int> seen : std::vector<std::pair<SimTime, int>>{
             {1, 1}, {13, 8}, {14, 9}, {20, 5}, {30, 10}, {30, 11}, {30, 12}, {50, 4}, {60, 2}, {60, 3}, {60, 6}, {70, 7}}) {
        expected.push_back(std::to_string(seen.first * us) + ":" + std::to_string(seen.second));
    }
    EXPECT_EQ(r.seen, expected);
}

TEST(EventKernel, PastTimesRunNowAndTheLimitHoldsLaterEventsBack) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule(100, &r, 1);
    kernel.schedule(500, &r, 2);
    // The run stops short of 500 but leaves the time at 100, the last event run, not at 200. That
    // is why the late event below reports 100.
    kernel.run(200);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"100:1"}));
    EXPECT_EQ(kernel.pending(), 1u);
    kernel.schedule(5, &r, 3);  // in the past: runs at the present, 100
    kernel.run(1000);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"100:1", "100:3", "500:2"}));
}

TEST(EventKernel, HaltStopsAfterTheRunningEvent) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    r.halt_on = 2;
    for (int i = 1; i <= 4; ++i) kernel.schedule(i * 10, &r, i);
    // The event at 20 halts the run after it has been recorded; those at 30 and 40 stay queued.
    EXPECT_FALSE(kernel.run(1000));
    EXPECT_EQ(r.seen.size(), 2u);
    EXPECT_TRUE(kernel.halted());
    EXPECT_EQ(kernel.pending(), 2u);
}

TEST(EventKernel, WhatAHaltLeftAtAnInstantRunsInOrderAfterTheTimeMovesOn) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    r.halt_on = 1000000;  // which also schedules 1000001 at its own instant
    kernel.schedule(10, &r, 1000000);
    kernel.schedule(10, &r, 2);
    EXPECT_FALSE(kernel.run(100));
    // Moves the time past the two events still waiting at 10 without running them.
    kernel.advance_to(50);
    kernel.schedule(50, &r, 3);
    kernel.schedule(40, &r, 4);  // in the past: at the present, 50, after 3
    // A new run goes on after the halt. The leftovers fire with their own time, 10, not the
    // present 50, and in the order they had: 2 was queued before 1000001.
    EXPECT_TRUE(kernel.run(100));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"10:1000000", "10:2", "10:1000001", "50:3", "50:4"}));
}

TEST(EventKernel, ObserverHearsOfEachStepOfTime) {
    EventKernel kernel;
    Recorder events;
    // A separate recorder for the observer, so its list holds steps of time without events mixed
    // in.
    Recorder observer;
    events.kernel = &kernel;
    kernel.set_time_observer(&observer);
    kernel.schedule(0, &events, 1);
    kernel.schedule(7, &events, 2);
    kernel.schedule(7, &events, 3);
    kernel.schedule(9, &events, 4);
    // The event at 0 brings no call, since time already stands there, and the two at 7 share one
    // step.
    kernel.run(100);
    kernel.advance_to(50);
    kernel.advance_to(40);  // never backwards
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"advance 0->7", "advance 7->9", "advance 9->50"}));
    EXPECT_EQ(kernel.now(), 50);
}

TEST(EventKernel, PendingAtTellsWhetherTheInstantIsOver) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule(10, &r, 1);
    EXPECT_TRUE(kernel.pending_at(10));
    EXPECT_FALSE(kernel.pending_at(0));
    // Once the event at 10 has run, nothing more is due at that instant, although the present time
    // is still 10.
    kernel.run(100);
    EXPECT_FALSE(kernel.pending_at(10));
}

// Times up to the end of the signed 64-bit range, where a sum that overflowed would send the
// kernel's reach into the past.
constexpr SimTime last = INT64_MAX;

// One schedule with its run limit: what must fire by then, and how many events must remain queued.
struct FarCase {
    const char* name;
    std::vector<SimTime> times;  // scheduled in this order, arg = index
    SimTime limit;
    std::vector<std::string> expected;
    std::size_t left;
};

TEST(EventKernel, EventsAtTheEndOfTimeRunInOrderOrWaitBehindTheLimit) {
    const std::string max = std::to_string(last);
    const std::string before_max = std::to_string(last - 1);
    const std::vector<FarCase> cases = {
        {"only at the last instant", {last, last}, last, {max + ":0", max + ":1"}, 0},
        {"the last two instants, later first", {last, last - 1, last}, last,
         {before_max + ":1", max + ":0", max + ":2"}, 0},
        {"near and at the end", {10, last, 20}, last, {"10:0", "20:2", max + ":1"}, 0},
        {"held back by a limit", {last, 5}, 1000000000, {"5:1"}, 1},
        {"held back at the instant before", {last, last - 1}, last - 1, {before_max + ":1"}, 1},
    };
    for (const FarCase& c : cases) {
        EventKernel kernel;
        Recorder r;
        r.kernel = &kernel;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            kernel.schedule(c.times[i], &r, static_cast<std::int64_t>(i));
        }
        // True means that no event halted the run; events held back by the limit do not make it
        // false.
        EXPECT_TRUE(kernel.run(c.limit)) << c.name;
        EXPECT_EQ(r.seen, c.expected) << c.name;
        EXPECT_EQ(kernel.pending(), c.left) << c.name;
    }
}

TEST(EventKernel, AnEventAtTheEndOfTimeCanScheduleMoreThere) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule(last, &r, 1000000);  // schedules 1000001 at its own instant
    kernel.schedule(last, &r, 7);
    // The limit equals the largest time there is, so the run must end by emptying the queue, not
    // by meeting an event beyond the limit.
    kernel.run(last);
    const std::string max = std::to_string(last);
    EXPECT_EQ(r.seen, (std::vector<std::string>{max + ":1000000", max + ":7", max + ":1000001"}));
    EXPECT_EQ(kernel.now(), last);
    EXPECT_EQ(kernel.pending(), 0u);
}

// Re-arms itself period after each firing, as a periodic event does.
struct Periodic final : bench::EventTarget {
    // Must be set before the first firing, since fire schedules through it.
    EventKernel* kernel = nullptr;
    SimTime period = 0;
    std::vector<SimTime> fired;
    void fire(SimTime time, std::int64_t arg) override {
        fired.push_back(time);
        // Start and delay are passed apart so that the kernel can notice a sum out of range.
        // Adding them here would overflow a signed integer near the end of time, which is
        // undefined behaviour in C++.
        kernel->schedule_after(time, period, this, arg);
    }
};

TEST(EventKernel, APeriodicEventStopsAtTheEndOfTime) {
    struct Case {
        SimTime first;
        SimTime period;
        std::vector<SimTime> expected;
    };
    const std::vector<Case> cases = {
        {last - 10, 5, {last - 10, last - 5, last}},
        {last - 3, 2, {last - 3, last - 1, last}},
        {last, 1, {last}},
        {last - 1'000'000'000'000, 400'000'000'000, {last - 1'000'000'000'000, last - 600'000'000'000,
                                                    last - 200'000'000'000, last}},
        {last - 7, last, {last - 7, last}},
    };
    for (const Case& c : cases) {
        EventKernel kernel;
        Periodic periodic;
        periodic.kernel = &kernel;
        periodic.period = c.period;
        kernel.schedule(c.first, &periodic, 0);
        EXPECT_TRUE(kernel.run(last));
        EXPECT_EQ(periodic.fired, c.expected) << "first " << c.first << ", period " << c.period;
        EXPECT_EQ(kernel.pending(), 0u);
    }
}

TEST(EventKernel, ScheduleAfterIsTheSumOrTheLastInstant) {
    EventKernel kernel;
    Recorder r;
    r.kernel = &kernel;
    kernel.schedule_after(100, 50, &r, 1);
    kernel.schedule_after(last - 50, 50, &r, 2);
    kernel.schedule_after(last - 50, 51, &r, 3);  // one past the end: at the last instant
    kernel.schedule_after(last, 1, &r, 4);  // from the last instant: never comes
    kernel.schedule_after(last, 0, &r, 5);
    kernel.run(last);
    const std::string max = std::to_string(last);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"150:1", max + ":2", max + ":3", max + ":5"}));
}

}  // namespace
