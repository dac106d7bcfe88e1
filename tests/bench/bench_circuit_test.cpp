/*
 * Runs a bench circuit on an event kernel and checks when its periodic events and callbacks arrive
 * and what a break does to the run. The model notes what reaches it as text with its time, such as
 * "tick 4 @1000", so a test schedules, runs the kernel up to a time and compares the notes.
 */
#include "bench/circuit/bench_circuit.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "test_model.h"

namespace {

struct CircuitFixture : ::testing::Test {
    std::FILE* sink = std::tmpfile();
    bench::EventKernel kernel;
    bench::BenchLog log{sink, false, false};
    bench::BreakRecord breaks;
    // The circuit is given the addresses of the kernel, log and break record, so they are declared
    // before it and outlive it.
    bench::BenchCircuit circuit{"U1", &kernel, &log, &breaks};
    bench_test::TestModel model;
    ~CircuitFixture() override { std::fclose(sink); }
};

TEST_F(CircuitFixture, PeriodicEventRunsFirstThenEveryPeriodAsOneQueueEntry) {
    circuit.schedule_periodic(1000, 16000, &model, bench_test::TestModel::tick_handler(), 4);
    EXPECT_EQ(kernel.pending(), 1u);
    // The end time is 49000, exactly the fourth tick, so this also checks that an event at the end
    // time still runs.
    kernel.run(1000 + 16000 * 3);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"tick 4 @1000", "tick 4 @17000", "tick 4 @33000", "tick 4 @49000"}));
    // However long it runs, the event stays one entry.
    kernel.run(1000 + 16000 * 10000);
    EXPECT_EQ(kernel.pending(), 1u);
    // The first tick and 10000 periods after it, the four ticks of the first run included.
    EXPECT_EQ(model.calls.size(), 10001u);
}

// A period that reaches past the end of SimTime comes once more at the last instant and then
// ends, rather than wrapping round to a time long past or running there forever.
TEST_F(CircuitFixture, APeriodPastTheEndOfTimeEndsAtTheLastInstant) {
    const bench::SimTime last = 9223372036854775807;
    // The second tick would fall at 1000 + last - 500, which is 500 past the largest time, and
    // comes at last instead.
    circuit.schedule_periodic(1000, last - 500, &model, bench_test::TestModel::tick_handler(), 2);
    kernel.run(last);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"tick 2 @1000", "tick 2 @9223372036854775807"}));
    EXPECT_EQ(kernel.pending(), 0u);
}

TEST_F(CircuitFixture, CallbacksComeBackOnceWithTheirId) {
    // The later callback is scheduled first, so the order seen comes from the times.
    circuit.schedule_callback(500, &model, 1);
    circuit.schedule_callback(200, &model, 7);
    kernel.run(10000);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"callback 7 @200", "callback 1 @500"}));
    EXPECT_EQ(kernel.pending(), 0u);
}

TEST_F(CircuitFixture, BreakHaltsTheRunUnlessItGoesOn) {
    circuit.schedule_callback(10, &model, 1);  // never reached: the break at 5 halts first
    // The break has to come from inside the run, so an event of its own raises it.
    struct Breaker final : bench::EventTarget {
        bench::BenchCircuit* circuit = nullptr;
        void fire(bench::SimTime, std::int64_t) override { circuit->break_simulation(nullptr, "stop here"); }
    } breaker;
    breaker.circuit = &circuit;
    kernel.schedule(5, &breaker, 0);
    EXPECT_FALSE(kernel.run(100));
    EXPECT_TRUE(breaks.halted);
    EXPECT_EQ(breaks.halted_at, 5);
    EXPECT_EQ(breaks.count, 1u);
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(CircuitFixture, GoingOnAfterABreakCountsIt) {
    breaks.continue_on_break = true;
    circuit.break_simulation(nullptr, "first");
    circuit.break_simulation(nullptr, "second");
    EXPECT_EQ(breaks.count, 2u);
    EXPECT_FALSE(breaks.halted);
    EXPECT_FALSE(kernel.halted());
}

TEST_F(CircuitFixture, APeriodOfZeroIsRefused) {
    EXPECT_EQ(circuit.schedule_periodic(0, 0, &model, bench_test::TestModel::tick_handler(), 2), nullptr);
    EXPECT_EQ(kernel.pending(), 0u);
    EXPECT_EQ(log.warnings(), 1u);
}

}  // namespace
