// A chip's drive for the present instant on a pin that nobody acts on is made at once rather
// than queued, where its event would have been the next to run; everything a host, a chip or
// the waveform can see must be as if it had been queued.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/circuit/bench_circuit.h"
#include "bench/circuit/part_pins.h"
#include "bench/circuit/pins.h"
#include "test_model.h"

namespace {

using bench::BenchPin;
using bench::Level;
using host::PinState;

// Writes down each pin change it is told of, as the waveform writer would see them.
struct Recorder final : bench::PinListener {
    std::vector<std::string> changes;
    void pin_changed(BenchPin& pin, bench::SimTime time) override {
        changes.push_back(pin.name() + " " + bench::level_name(pin.level()) + " @" + std::to_string(time));
    }
};

// Levels of pins as one event finds them.
struct Probe final : bench::EventTarget {
    std::vector<BenchPin*> pins;
    std::vector<std::string> seen;
    void fire(bench::SimTime time, std::int64_t) override {
        for (BenchPin* pin : pins) seen.push_back(pin->name() + " " + bench::level_name(pin->level()) + " @" + std::to_string(time));
    }
};

// A chip's event: drives TP high and DO0 low for the present instant, notes what TP then
// reads, and optionally schedules a probe for the same instant and breaks.
struct Driver final : bench::EventTarget {
    bench::PartPins* part = nullptr;
    bench::EventKernel* kernel = nullptr;
    bench::BenchCircuit* circuit = nullptr;
    Probe* probe_after = nullptr;
    bool breaks = false;
    std::vector<int> tp_high_after_set;
    void fire(bench::SimTime time, std::int64_t) override {
        part->find_pin("TP")->set_state(time, 0, 0, PinState::DriveHigh);
        tp_high_after_set.push_back(part->find_pin("TP")->is_high());
        part->find_pin("DO0")->set_state(time, 0, 0, PinState::DriveLow);
        if (probe_after != nullptr) kernel->schedule(time, probe_after, 0);
        if (breaks) circuit->break_simulation(nullptr, "stop");
    }
};

struct PresentChange : ::testing::Test {
    std::FILE* sink = std::tmpfile();
    bench::EventKernel kernel;
    bench::BenchLog log{sink, false, false};
    bench::PinContext context{&kernel, &log, "U1", true};
    bench::PartPins part{&context};
    bench::BreakRecord breaks;
    bench::BenchCircuit circuit{"U1", &kernel, &log, &breaks, &part};
    Driver driver;
    BenchPin& tp = *part.find_pin("TP");
    BenchPin& do0 = *part.find_pin("DO0");
    PresentChange() {
        driver.part = &part;
        driver.kernel = &kernel;
        driver.circuit = &circuit;
    }
    ~PresentChange() override { std::fclose(sink); }
};

TEST_F(PresentChange, IsMadeAtOnceWhenNothingElseIsDueAndCountsAsAnEvent) {
    kernel.schedule(10, &driver, 0);
    EXPECT_TRUE(kernel.run(100));
    EXPECT_EQ(driver.tp_high_after_set, std::vector<int>{1});
    EXPECT_EQ(tp.level(), Level::High);
    EXPECT_EQ(do0.level(), Level::Low);
    EXPECT_EQ(tp.rising_edges(), 1u);
    EXPECT_EQ(tp.last_rise(), 10);
    EXPECT_EQ(kernel.events_run(), 3u);
    EXPECT_EQ(kernel.pending(), 0u);
}

// Another event of the instant runs before the change's own event would have: it sees the
// level from before.
TEST_F(PresentChange, WaitsItsTurnBehindAnotherEventOfTheInstant) {
    Probe probe;
    probe.pins = {&tp};
    kernel.schedule(10, &driver, 0);
    kernel.schedule(10, &probe, 0);
    kernel.run(100);
    EXPECT_EQ(driver.tp_high_after_set, std::vector<int>{0});
    EXPECT_EQ(probe.seen, std::vector<std::string>{"TP z @10"});
    EXPECT_EQ(tp.level(), Level::High);
}

// A chip's handler or a listener that acts would run inside the caller's event if the change
// were made at once; such a pin's change waits for its event.
TEST_F(PresentChange, WaitsOnAPinWithAHandlerOrAnActingListener) {
    bench_test::TestModel model;
    tp.set_change_handler(&model, bench_test::TestModel::change_handler());
    Recorder acting;
    do0.add_listener(&acting);
    Probe probe;
    probe.pins = {&tp, &do0};
    driver.probe_after = &probe;
    kernel.schedule(10, &driver, 0);
    kernel.run(100);
    EXPECT_EQ(driver.tp_high_after_set, std::vector<int>{0});
    EXPECT_EQ(model.calls, std::vector<std::string>{"change 1 @10"});
    EXPECT_EQ(acting.changes, std::vector<std::string>{"DO0 low @10"});
    // The probe, scheduled after both changes, finds them made.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"TP high @10", "DO0 low @10"}));
}

// A break that halts the run leaves the instant's queued events unrun; the changes made at
// once are taken back to wait with them, in the order they were made, ahead of the events
// scheduled after them, and run when the run goes on.
TEST_F(PresentChange, AHaltingBreakTakesTheChangesBackToWaitInTheirOrder) {
    Recorder recorder;
    tp.add_recorder(&recorder);
    do0.add_recorder(&recorder);
    Probe probe;
    probe.pins = {&tp, &do0};
    driver.probe_after = &probe;
    driver.breaks = true;
    kernel.schedule(10, &driver, 0);
    EXPECT_FALSE(kernel.run(100));
    EXPECT_TRUE(breaks.halted);
    EXPECT_EQ(tp.level(), Level::Floating);
    EXPECT_EQ(do0.level(), Level::Floating);
    EXPECT_EQ(tp.rising_edges(), 0u);
    EXPECT_EQ(kernel.events_run(), 1u);
    EXPECT_EQ(kernel.pending(), 3u);
    EXPECT_TRUE(probe.seen.empty());

    EXPECT_TRUE(kernel.run(100));
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"TP high @10", "DO0 low @10"}));
    EXPECT_EQ(recorder.changes,
              (std::vector<std::string>{"TP high @10", "DO0 low @10", "TP high @10", "DO0 low @10"}));
    EXPECT_EQ(tp.rising_edges(), 1u);
    EXPECT_EQ(kernel.events_run(), 4u);
}

// Going on after a break, the run keeps the changes as they were made.
TEST_F(PresentChange, ABreakThatGoesOnKeepsThem) {
    breaks.continue_on_break = true;
    driver.breaks = true;
    kernel.schedule(10, &driver, 0);
    EXPECT_TRUE(kernel.run(100));
    EXPECT_EQ(driver.tp_high_after_set, std::vector<int>{1});
    EXPECT_EQ(breaks.count, 1u);
    EXPECT_EQ(tp.level(), Level::High);
    EXPECT_EQ(kernel.events_run(), 3u);
}

}  // namespace
