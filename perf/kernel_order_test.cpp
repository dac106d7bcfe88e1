// The bench kernel runs events in (time, scheduling order) whatever queue holds them: the
// present instant's, the next instant's, the near queue, or among the far events the
// in-order queue or the heap. Checked against a plain ordered set on random schedules, with
// events scheduled from inside events, in the past, at the present, a little ahead and far
// ahead, with clocks in step, and with advance_to in between.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>

#include "bench/circuit/event_kernel.h"

namespace {

using bench::EventKernel;
using bench::SimTime;

struct Checker final : bench::EventTarget {
    EventKernel* kernel = nullptr;
    std::mt19937_64 random{12345};
    std::set<std::pair<SimTime, std::int64_t>> pending;  // (time, scheduling number)
    std::int64_t next_number = 0;
    std::int64_t fired = 0;
    std::int64_t out_of_order = 0;
    std::int64_t budget = 0;  // events still to schedule from inside events

    // Clocks in step: most events schedule their next edge a period on, all at the same
    // instants, some an event for the present or between two edges.
    bool in_step = false;

    SimTime pick_offset() {
        if (in_step) {
            switch (random() % 8) {
                case 0: return 0;
                case 1: return 250;
                case 2: return 1'000'000'000 + static_cast<SimTime>(random() % 4) * 500;
                default: return 500;
            }
        }
        switch (random() % 6) {
            case 0: return -static_cast<SimTime>(random() % 1000);  // in the past
            case 1: return 0;                                         // the present
            case 2: return static_cast<SimTime>(random() % 1000);     // a little ahead
            case 3: return static_cast<SimTime>(random() % 20'000'000);
            case 4: return 1'000'000'000 + static_cast<SimTime>(random() % 3'000'000'000);
            default: return 100'000'000'000;  // far ahead, as the I2C master's timeouts
        }
    }

    void add(SimTime time) {
        const SimTime effective = time < kernel->now() ? kernel->now() : time;
        pending.emplace(effective, next_number);
        kernel->schedule(time, this, next_number++);
    }

    void fire(SimTime time, std::int64_t arg) override {
        ++fired;
        if (pending.empty() || *pending.begin() != std::make_pair(time, arg)) ++out_of_order;
        pending.erase(std::make_pair(time, arg));
        const int children = static_cast<int>(random() % 3);
        for (int i = 0; i < children && budget > 0; ++i, --budget) add(time + pick_offset());
    }
};

TEST(KernelOrder, RandomSchedulesRunInTimeThenSchedulingOrder) {
    for (int round = 0; round < 20; ++round) {
        EventKernel kernel;
        Checker checker;
        checker.kernel = &kernel;
        checker.random.seed(static_cast<std::uint64_t>(round));
        checker.budget = 20000;
        for (int i = 0; i < 200; ++i) checker.add(checker.pick_offset());
        // Runs in stretches, moving the present on between some of them.
        SimTime limit = 0;
        while (kernel.pending() > 0) {
            limit += 5'000'000'000;
            kernel.run(limit);
            if (checker.random() % 4 == 0) {
                kernel.advance_to(limit);
                // Scheduled at the new present, they follow what was already due there.
                for (int i = 0; i < 3; ++i) checker.add(limit + checker.pick_offset());
            }
            ASSERT_EQ(kernel.pending(), checker.pending.size());
        }
        EXPECT_EQ(checker.out_of_order, 0) << "round " << round;
        EXPECT_GT(checker.fired, 10000);
        EXPECT_TRUE(checker.pending.empty());
    }
}

TEST(KernelOrder, ClocksInStepRunInTimeThenSchedulingOrder) {
    for (int round = 0; round < 20; ++round) {
        EventKernel kernel;
        Checker checker;
        checker.kernel = &kernel;
        checker.in_step = true;
        checker.random.seed(static_cast<std::uint64_t>(round));
        checker.budget = 20000;
        for (int chip = 0; chip < 8; ++chip) checker.add(500);
        SimTime limit = 0;
        while (kernel.pending() > 0) {
            limit += 100'000;
            kernel.run(limit);
            if (checker.random() % 3 == 0) {
                kernel.advance_to(limit + static_cast<SimTime>(checker.random() % 1000));
                for (int i = 0; i < 3 && checker.budget > 0; ++i, --checker.budget) {
                    checker.add(kernel.now() + checker.pick_offset());
                }
            }
            ASSERT_EQ(kernel.pending(), checker.pending.size());
        }
        EXPECT_EQ(checker.out_of_order, 0) << "round " << round;
        EXPECT_GT(checker.fired, 10000);
        EXPECT_TRUE(checker.pending.empty());
    }
}

TEST(KernelOrder, PendingAtSeesEveryQueue) {
    EventKernel kernel;
    Checker checker;
    checker.kernel = &kernel;
    checker.add(5'000'000'000);  // far
    EXPECT_TRUE(kernel.pending_at(5'000'000'000));
    kernel.run(5'000'000'000);
    checker.add(5'000'000'001);  // near, now that the far stretch moved in
    checker.add(5'000'000'000);  // the present
    EXPECT_TRUE(kernel.pending_at(5'000'000'000));
    EXPECT_FALSE(kernel.pending_at(5'000'000'001));
    kernel.run(5'000'000'000);
    EXPECT_TRUE(kernel.pending_at(5'000'000'001));
    kernel.run(6'000'000'000);
    EXPECT_EQ(kernel.pending(), 0u);
    EXPECT_EQ(checker.out_of_order, 0);
}

}  // namespace
