// The MCUs' turns (src/bench/board/mcu_turns.h) with runners that stand in for MCUs: the
// earliest runs, never past another's time or the kernel's next event, every event finds
// each runner at or past its time, and the turns run inside one event give what each turn as
// an event of its own gives; run ahead of the runners placed after it, a runner holds back
// what it shows past their time, and the events come in the same order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/board/mcu_turns.h"
#include "bench/circuit/event_kernel.h"

namespace {

using bench::SimTime;

// Added to a runner's index: its echo event.
constexpr std::int64_t echo = 100;

struct Record;

// Instructions of a fixed length; every so many of them, one that others see, which queues
// an event at its time and ends the turn, as an MCU's port write does.
struct Runner final : bench::McuRunner, bench::EventTarget {
    Record* record = nullptr;
    int index = 0;
    SimTime at = 0;
    SimTime instruction = 0;
    int visible_every = 0;
    SimTime stops_at = 0;
    int count = 0;
    bench::EventKernel* kernel = nullptr;
    bool held = false;
    SimTime held_at = 0;
    bool waiting = false;  // as an MCU whose TWI waits for the bus: others run ahead of it

    SimTime position() const override { return held ? held_at : at; }
    bool may_run_ahead() const override { return true; }
    bool waits_for_bus() const override { return waiting; }
    bool run_turn(SimTime limit, SimTime hold_from, SimTime& position) override;
    void fire(SimTime time, std::int64_t arg) override;
};

struct Record {
    std::vector<Runner>* runners = nullptr;
    std::vector<std::string> lines;
    bool out_of_order = false;
    bool passed_waiting = false;  // a runner ran past the time of a waiting one placed before it
};

bool Runner::run_turn(SimTime limit, SimTime hold_from, SimTime& position) {
    if (held) {
        // Its held instruction, where the step-by-step turns run it.
        held = false;
        kernel->schedule(held_at, this, index);
        record->lines.push_back("given out " + std::to_string(index) + " " + std::to_string(held_at));
        position = at;
        return at < stops_at;
    }
    std::string line = "turn " + std::to_string(index) + " " + std::to_string(at) + " " + std::to_string(limit);
    for (const Runner& other : *record->runners) {
        // The earliest runs, and only up to where the others stand, or past those placed
        // after it and those waiting with what it shows there held.
        const SimTime other_at = other.position();
        const bool may_pass = (&other > this || other.waiting) && hold_from <= other_at;
        if (&other != this && other_at < stops_at && (other_at < at || (limit > other_at && !may_pass))) {
            record->out_of_order = true;
        }
        if (&other < this && other.waiting && limit > other_at) record->passed_waiting = true;
    }
    if (limit > kernel->next_time()) record->out_of_order = true;
    do {
        if (visible_every > 0 && ++count % visible_every == 0) {
            if (at >= hold_from) {
                held = true;
                held_at = at;
            } else {
                kernel->schedule(at, this, index);
            }
            at += instruction;
            break;
        }
        at += instruction;
    } while (at < limit);
    position = this->position();
    record->lines.push_back(line + " " + std::to_string(at));
    return at < stops_at || held;
}

// What it showed, and two short instructions later its echo, as a TWI's step queues the next:
// an event that another runner's held one may meet at one instant.
void Runner::fire(SimTime time, std::int64_t arg) {
    record->lines.push_back((arg < echo ? "seen " : "echo ") + std::to_string(arg) + " at " + std::to_string(time));
    for (const Runner& runner : *record->runners) {
        if (runner.position() < std::min(time, runner.stops_at)) record->out_of_order = true;
    }
    if (arg < echo) kernel->schedule(time + 125000, this, arg + echo);
}

// A chip's clock: an event each period.
struct Clock final : bench::EventTarget {
    Record* record = nullptr;
    bench::EventKernel* kernel = nullptr;
    SimTime period = 0;
    void fire(SimTime time, std::int64_t) override {
        record->lines.push_back("clock " + std::to_string(time));
        for (const Runner& runner : *record->runners) {
            if (runner.position() < std::min(time, runner.stops_at)) record->out_of_order = true;
        }
        kernel->schedule(time + period, this, 0);
    }
};

struct RunnerLine {
    SimTime start;
    SimTime instruction;
    int visible_every;
    bool waiting = false;
};

struct Outcome {
    std::vector<std::string> lines;
    std::uint64_t events = 0;
    bool out_of_order = false;
    bool passed_waiting = false;
};

// Lets the runners run ahead.
struct Gate final : bench::RunAheadGate {
    bool mcus_may_run_ahead() const override { return true; }
};

Outcome play(const std::vector<RunnerLine>& lines, SimTime clock_period, bool every_event, bool run_ahead = false) {
    bench::EventKernel kernel;
    Record record;
    std::vector<Runner> runners(lines.size());
    record.runners = &runners;
    bench::McuTurns turns(kernel);
    turns.set_every_event(every_event);
    Gate gate;
    if (run_ahead) turns.set_gate(&gate);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Runner& runner = runners[i];
        runner.record = &record;
        runner.index = static_cast<int>(i);
        runner.at = lines[i].start;
        runner.instruction = lines[i].instruction;
        runner.visible_every = lines[i].visible_every;
        runner.waiting = lines[i].waiting;
        runner.stops_at = 3000000;
        runner.kernel = &kernel;
        turns.start(runner);
    }
    Clock clock;
    clock.record = &record;
    clock.kernel = &kernel;
    clock.period = clock_period;
    kernel.schedule(clock_period, &clock, 0);
    // Two runs, as a scenario's steps make them.
    kernel.run(1000000);
    kernel.run(2500000);
    return {record.lines, kernel.events_run(), record.out_of_order, record.passed_waiting};
}

// Runners, as the turns' cases place them, beside a clock of that period.
struct TurnsCase {
    const char* what;
    std::vector<RunnerLine> runners;
    SimTime clock_period;
};

TEST(McuTurns, InOneEventAsWithAnEventEach) {
    const TurnsCase cases[] = {
        {"one runner", {{0, 62500, 7}}, 100000},
        {"two of one clock", {{0, 62500, 5}, {0, 62500, 3}}, 100000},
        {"two clocks, one later", {{0, 62500, 0}, {300000, 83333, 4}}, 250000},
        {"a long and a short instruction", {{0, 250000, 2}, {0, 62500, 0}}, 1000000},
        {"four", {{0, 62500, 5}, {100000, 62500, 6}, {0, 125000, 0}, {20000, 83333, 3}}, 100000},
    };
    for (const TurnsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome chained = play(c.runners, c.clock_period, false);
        const Outcome each = play(c.runners, c.clock_period, true);
        EXPECT_FALSE(chained.out_of_order);
        EXPECT_FALSE(each.out_of_order);
        EXPECT_EQ(chained.lines, each.lines);
        // A turn run inside another's event counts as the event it would have been.
        EXPECT_EQ(chained.events, each.events);
        EXPECT_GT(std::count_if(chained.lines.begin(), chained.lines.end(),
                                [](const std::string& line) { return line.rfind("turn", 0) == 0; }),
                  20);
    }
}

// What the events saw, without the turns that led to them.
std::vector<std::string> seen(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind("turn", 0) != 0 && line.rfind("given out", 0) != 0) kept.push_back(line);
    }
    return kept;
}

TEST(McuTurns, RunAheadAsStepByStep) {
    // Instructions of different lengths, so that what one runner shows past another's time
    // falls at instants where the other's chained events come too.
    const TurnsCase cases[] = {
        {"two of one clock", {{0, 62500, 5}, {0, 62500, 3}}, 400000},
        {"a long and a short instruction", {{0, 250000, 2}, {0, 62500, 4}}, 1000000},
        {"four", {{0, 62500, 5}, {100000, 62500, 6}, {0, 125000, 0}, {20000, 83333, 3}}, 300000},
        {"quiet first", {{0, 62500, 0}, {0, 125000, 2}, {62500, 187500, 3}}, 500000},
        // Run ahead of as if placed last; what it shows meets theirs at single instants.
        {"waiting first", {{0, 62500, 4, true}, {0, 83333, 3}}, 400000},
        {"waiting in the middle", {{0, 62500, 5}, {0, 250000, 3, true}, {62500, 83333, 2}}, 500000},
    };
    for (const TurnsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome ahead = play(c.runners, c.clock_period, false, true);
        const Outcome each = play(c.runners, c.clock_period, true);
        EXPECT_FALSE(ahead.out_of_order);
        EXPECT_EQ(seen(ahead.lines), seen(each.lines));
        EXPECT_GT(seen(each.lines).size(), 10u);
        // Fewer turns: the first runs past the others up to the kernel's next event.
        const auto turns = [](const Outcome& outcome) {
            return std::count_if(outcome.lines.begin(), outcome.lines.end(),
                                 [](const std::string& line) { return line.rfind("turn", 0) == 0; });
        };
        EXPECT_LT(turns(ahead), turns(each));
        const bool waiting = std::any_of(c.runners.begin(), c.runners.end(), [](const RunnerLine& r) { return r.waiting; });
        EXPECT_EQ(ahead.passed_waiting, waiting);
        // Something was held back and given out.
        EXPECT_TRUE(std::any_of(ahead.lines.begin(), ahead.lines.end(),
                                [](const std::string& line) { return line.rfind("given out", 0) == 0; }));
    }
}

}  // namespace
