/*
 * Drives single pins and whole buses and checks the level they settle on. A pin's level comes from
 * what the chip drives, what the scenario drives and a pull-up. In these tests a scenario drive
 * shows at once, while a chip state is queued in the event kernel and shows only when the kernel
 * has run up to its time, so the kernel must run before such a state is read. The pins of a case
 * share one kernel and one log, whose warning count some cases check.
 */
#include "bench/circuit/pins.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/circuit/part_pins.h"
#include "test_files.h"
#include "test_model.h"

namespace {

using bench::BenchPin;
using bench::Drive;
using bench::Level;
using host::PinState;

// A log that goes nowhere but still counts.
struct Fixture : ::testing::Test {
    // Members are initialised from top to bottom and the log is built from this pointer, so sink
    // has to stay declared above it.
    std::FILE* sink = std::tmpfile();
    bench::EventKernel kernel;
    bench::BenchLog log{sink, false, false};
    bench::PinContext context{&kernel, &log, "U1"};
    ~Fixture() override { std::fclose(sink); }
    std::string logged() { return bench_test::written_to(sink); }
};

// One row of the table below. The pull-up counts only where neither the chip nor the scenario
// drives; two drives that agree give their common level, and two that oppose give Conflict.
struct LevelCase {
    PinState chip;  // Released: the chip does not drive
    Drive external;
    bool pull_up;
    Level level;
    // These two are not plain opposites: Floating reads as low, and Conflict reads as neither high
    // nor low.
    int is_high;
    int is_low;
};

// Fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
struct LevelResolution : Fixture, ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelResolution, ChipThenScenarioThenPullUp) {
    const LevelCase& c = GetParam();
    BenchPin pin("GP0.0", &context);
    pin.set_pull_up(c.pull_up);
    pin.set_external(c.external, 0);
    pin.set_state(0, 0, 0, c.chip);
    // Runs the chip state queued for time 0; until then the pin has only its external drive and
    // pull-up.
    kernel.run(0);
    EXPECT_EQ(pin.level(), c.level);
    EXPECT_EQ(pin.is_high(), c.is_high);
    EXPECT_EQ(pin.is_low(), c.is_low);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelResolution,
    ::testing::Values(LevelCase{PinState::Released, Drive::None, false, Level::Floating, 0, 1},
                      LevelCase{PinState::Released, Drive::None, true, Level::High, 1, 0},
                      LevelCase{PinState::Released, Drive::Low, true, Level::Low, 0, 1},
                      LevelCase{PinState::Released, Drive::High, false, Level::High, 1, 0},
                      LevelCase{PinState::DriveHigh, Drive::None, false, Level::High, 1, 0},
                      LevelCase{PinState::DriveLow, Drive::None, true, Level::Low, 0, 1},
                      LevelCase{PinState::DriveHigh, Drive::High, false, Level::High, 1, 0},
                      LevelCase{PinState::DriveHigh, Drive::Low, false, Level::Conflict, 0, 0},
                      LevelCase{PinState::DriveLow, Drive::High, true, Level::Conflict, 0, 0},
                      // The interrupt output's active state pulls the line low; released, the
                      // pull-up lifts it.
                      LevelCase{PinState::IntActive, Drive::None, true, Level::Low, 0, 1},
                      LevelCase{PinState::IntActive, Drive::High, true, Level::Conflict, 0, 0}));

TEST_F(Fixture, ContentionIsWarnedInTheLog) {
    BenchPin pin("GP1.3", &context);
    pin.set_external(Drive::Low, 0);
    pin.set_state(5, 0, 0, PinState::DriveHigh);
    kernel.run(100);
    EXPECT_EQ(pin.level(), Level::Conflict);
    EXPECT_EQ(log.warnings(), 1u);
    EXPECT_NE(logged().find("contention on GP1.3: the chip drives high, the scenario drives low"), std::string::npos);
}

TEST_F(Fixture, FutureStatesTakeEffectAtTheirTimeAndNoneIsLost) {
    BenchPin hold("HOLD", &context);
    // A HOLD pulse as the chip makes it: high now, low 12 us ahead; then a second pulse
    // while the first is pending.
    hold.set_state(1000, 0, 0, PinState::DriveHigh);
    // Times are in picoseconds: 12 us is 12000000, so this low state falls due at 12001000.
    hold.set_state(1000 + 12000000, 0, 0, PinState::DriveLow);
    // Set after the low state for 12001000 but due before it, so changes must run by time and not
    // in the order they were set.
    hold.set_state(5000000, 0, 0, PinState::DriveHigh);
    hold.set_state(5000000 + 12000000, 0, 0, PinState::DriveLow);
    kernel.run(999);
    EXPECT_EQ(hold.level(), Level::Floating);
    kernel.run(1000);
    EXPECT_EQ(hold.level(), Level::High);
    kernel.run(12000999);
    EXPECT_EQ(hold.level(), Level::High);
    kernel.run(12001000);
    EXPECT_EQ(hold.level(), Level::Low);  // the first pulse's low state, not swallowed
    kernel.run(16999999);
    EXPECT_EQ(hold.level(), Level::Low);
    // What still waits is the second pulse's low state, due at 5000000 + 12000000 = 17000000.
    EXPECT_EQ(kernel.pending(), 1u);
    kernel.run(17000000);
    EXPECT_EQ(hold.level(), Level::Low);
    EXPECT_EQ(kernel.pending(), 0u);
}

TEST_F(Fixture, ChangeHandlerRunsOnceForEachChangeOfLevel) {
    bench_test::TestModel model;
    BenchPin pin("DI_S", &context);
    pin.set_change_handler(&model, bench_test::TestModel::change_handler());
    pin.set_external(Drive::Low, 10);   // z -> 0
    pin.set_external(Drive::Low, 20);   // no change
    pin.set_external(Drive::High, 30);  // 0 -> 1
    pin.set_state(40, 0, 0, PinState::DriveHigh);  // still 1: no call
    kernel.run(40);
    pin.set_external(Drive::None, 50);  // still 1, the chip drives it
    pin.set_state(60, 0, 0, PinState::Released);  // 1 -> z
    kernel.run(60);
    // The handler gets 0 for a floating pin as well as for a low one, so z -> 0 at 10 and 1 -> z
    // at 60 both report 0.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"change 0 @10", "change 1 @30", "change 0 @60"}));
    EXPECT_EQ(pin.rising_edges(), 1u);
    EXPECT_EQ(pin.last_rise(), 30);
}

TEST_F(Fixture, UnknownStateIsWarnedOnceAndTakenAsReleased) {
    BenchPin pin("TP", &context);
    pin.set_state(0, 0, 0, PinState::DriveHigh);
    pin.set_state(1, 0, 0, static_cast<PinState>(7));
    // A second unknown number on the same pin is released too but adds no warning.
    pin.set_state(2, 0, 0, static_cast<PinState>(9));
    kernel.run(10);
    EXPECT_EQ(pin.level(), Level::Floating);
    EXPECT_EQ(log.warnings(), 1u);
}

// The numbers next to the states and at the ends of the range are no state either.
TEST_F(Fixture, NumbersBesideTheStatesAreUnknown) {
    const std::int32_t numbers[] = {0, -2, 3, 12, 14, INT32_MAX, INT32_MIN};
    std::uint64_t warnings = 0;
    for (std::int32_t number : numbers) {
        // Each round needs a new pin, since a pin warns only of its first unknown state; the log
        // is shared, so its count grows by one per number.
        BenchPin pin("TP", &context);
        pin.set_state(0, 0, 0, PinState::DriveHigh);
        pin.set_state(0, 0, 0, static_cast<PinState>(number));
        // Runs both changes queued for time 0 while this round's pin still exists.
        kernel.run(kernel.now());
        EXPECT_EQ(pin.level(), Level::Floating) << number;
        EXPECT_EQ(log.warnings(), ++warnings) << number;
    }
}

TEST_F(Fixture, BusesAreTheirEightPinsBitIThePinI) {
    bench::PartPins part(&context);
    bench::BenchBus* gp0 = part.find_bus("GP0.");
    ASSERT_NE(gp0, nullptr);
    EXPECT_EQ(&gp0->pin(3), part.find_pin("GP0.3"));
    EXPECT_EQ(gp0->read_value(), 0);  // floating reads as 0
    EXPECT_EQ(gp0->levels(), "zzzzzzzz");
    part.pin_named("GP0.1")->set_external(Drive::High, 0);
    part.pin_named("GP0.7")->set_external(Drive::Low, 0);
    // The string starts with pin 7 and ends with pin 0: the low pin 7 is the leftmost character,
    // and the high pin 1 is second from the right, which is bit value 0x02.
    EXPECT_EQ(gp0->levels(), "0zzzzz1z");
    EXPECT_EQ(gp0->read_value(), 0x02);

    bench::BenchBus* dout = part.find_bus("DO");
    dout->drive_value(100, 0x1A5);  // only the low byte
    // The drive is queued for 100, so the pins still float.
    EXPECT_EQ(dout->read_value(), 0);
    kernel.run(100);
    EXPECT_EQ(dout->read_value(), 0xA5);
    EXPECT_EQ(part.bus_named("DO"), dout);
}

TEST_F(Fixture, ThePartHasTheChipsPinsAndIdleLevels) {
    bench::PartPins part(&context);
    // The eight single pins listed first below, plus the buses GP0, GP1, DI and DO with eight pins
    // each: 8 + 4 * 8 = 40.
    EXPECT_EQ(part.pins().size(), 40u);
    for (const char* name : {"DI_S", "DO_S", "S", "SR", "P", "TP", "$INT$", "HOLD", "GP0.0", "GP1.7", "DI0", "DO7"}) {
        EXPECT_NE(part.find_pin(name), nullptr) << name;
    }
    EXPECT_EQ(part.find_pin("INT"), nullptr);  // the chip's own name for it is "$INT$"
    EXPECT_EQ(part.pin_named("INT"), part.find_pin("$INT$"));
    EXPECT_EQ(part.find_pin("GP2.0"), nullptr);
    EXPECT_EQ(part.find_bus("GP2."), nullptr);
    EXPECT_EQ(part.pin_named("INT")->level(), Level::High);  // pull-up
    EXPECT_EQ(part.pin_named("S")->level(), Level::Low);     // the idle master
    EXPECT_EQ(part.find_bus("DI")->levels(), "00000000");
    EXPECT_EQ(part.pin_named("TP")->level(), Level::Floating);
}

}  // namespace
