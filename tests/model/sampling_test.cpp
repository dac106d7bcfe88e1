/*
 * Runs the model against a recording host and checks the sampling cycle from its start to the INT
 * pin. Step mode 1 schedules a periodic event, mode 2 loads both ports and makes them the
 * references, and the other modes tried here only load the ports. A fired event compares the
 * stored ports with the references, copies a changed port into its capture register, updates the
 * flags and drives INT. A sample does not read the buses, so a new bus value needs a step first,
 * and the event must be scheduled before it can be fired.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using namespace mcp23016;
using testing_host::BoundModel;

// Both strings are compared as exact recorded text. The numbers after schedule_periodic are the
// start time, the period and the event id, so the fast rate goes with id 2 and the slow one with
// id 4.
struct RateCase {
    std::uint8_t iocon0;
    const char* schedule;
    const char* line;
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << "IOCON0 " << int(c.iocon0); }
};

class SamplingStart : public ::testing::TestWithParam<RateCase> {};

// Only IOCON0 equal to 1, as a whole byte, selects the fast rate.
TEST_P(SamplingStart, RateFollowsIocon0AtTheStart) {
    const RateCase c = GetParam();
    BoundModel bound({{"TRACE", 2}});
    bound.model.regs[IOCON0] = c.iocon0;
    bound.model.regs[GP0] = 0x12;
    bound.model.on_step(7000, 1);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{c.schedule, std::string("log_message 84 [MCP23016] ") + c.line}));
    EXPECT_EQ(bound.model.regs[GP0], 0x12);  // mode 1 reads no bus
}

// 3 and 0x81 both have bit 0 set, so a register read would return 1 for them, yet they give the
// slow period because the whole stored byte is compared.
INSTANTIATE_TEST_SUITE_P(
    Iocon0, SamplingStart,
    ::testing::Values(RateCase{1, "schedule_periodic 7000 100000000 2", "Fast sampling rate mode"},
                      RateCase{3, "schedule_periodic 7000 16000000000 4", "Slow sampling rate mode"},
                      RateCase{0, "schedule_periodic 7000 16000000000 4", "Slow sampling rate mode"},
                      RateCase{0x81, "schedule_periodic 7000 16000000000 4",
                               "Slow sampling rate mode"}));

TEST(Sampling, SilentMainChannelStartsTheSameWithoutALine) {
    BoundModel bound;
    bound.model.on_step(0, 1);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"schedule_periodic 0 16000000000 4"});
}

// The period is fixed when mode 1 runs. A second mode 1 step does not replace the first event but
// adds another, here with the fast period because IOCON0 is 1 by then.
TEST(Sampling, LaterControlWriteLeavesTheRunningRate) {
    BoundModel bound;
    bound.model.on_step(0, 1);
    bound.write(1000, IOCON0, {0x01});
    EXPECT_EQ(bound.host.calls_starting("schedule_periodic").size(), 1u);
    EXPECT_EQ(bound.host.periodic.at(0).period, 16000000000);
    // Only a new start looks at IOCON0 again, and adds a second event.
    bound.model.on_step(2000000000, 1);
    ASSERT_EQ(bound.host.periodic.size(), 2u);
    EXPECT_EQ(bound.host.periodic[1].period, 100000000);
    EXPECT_EQ(bound.host.periodic[1].id, 2);
}

TEST(Sampling, ModeTwoTakesThePortsAsReferences) {
    BoundModel bound;
    bound.host.bus("GP0.").value = 0x15A;  // only the low byte counts
    bound.host.bus("GP1.").value = 0xC3;
    bound.model.on_step(0, 2);
    EXPECT_EQ(bound.host.calls, (std::vector<std::string>{"read_value GP0.", "read_value GP1."}));
    EXPECT_EQ(bound.model.regs[GP0], 0x5A);
    EXPECT_EQ(bound.model.regs[GP1], 0xC3);
    // Both ports stand at their references: the sampling finds no change.
    bound.model.on_step(0, 1);
    bound.host.clear();
    bound.host.fire_periodic(0, 16000000000);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 16000000000 0 0 2"});
}

// Mode 2 runs first to set references other than zero. If one of the listed modes moved them to
// 0x81 and 0x7E, the sample would find no difference and drive INT to 2 instead of 13.
TEST(Sampling, OtherModesLoadThePortsOnly) {
    for (std::int32_t mode : {0, 3, -1, 99}) {
        BoundModel bound;
        bound.host.bus("GP0.").value = 0x01;
        bound.host.bus("GP1.").value = 0x02;
        bound.model.on_step(0, 2);
        bound.host.bus("GP0.").value = 0x81;
        bound.host.bus("GP1.").value = 0x7E;
        bound.model.on_step(0, mode);
        EXPECT_EQ(bound.model.regs[GP0], 0x81) << mode;
        EXPECT_EQ(bound.model.regs[GP1], 0x7E) << mode;
        // The references stayed at 0x01 and 0x02: the sampling captures both ports.
        bound.model.on_step(0, 1);
        bound.host.clear();
        bound.host.fire_periodic(0, 1000);
        EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 1000 0 0 13"}) << mode;
        EXPECT_EQ(bound.model.regs[INTCAP0], 0x81) << mode;
        EXPECT_EQ(bound.model.regs[INTCAP1], 0x7E) << mode;
    }
}

// The flags of one port through every transition: the state before, whether the inputs
// differ from the reference, the event, and what follows.
enum class Event { Sample, ReadPort, ReadCapture };
// In these cases pending tells whether the port differed at the last sample, while reported stays
// set from the first captured change until a read acknowledges it, and holds back further log
// lines.
struct FlagCase {
    const char* name;
    int pending, reported;
    bool differs;
    Event event;
    int pending_after, reported_after;
    bool captured, line;
    int int_state;  // at a sample; 0 when the event drives no INT
    friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
};

class PortFlags : public ::testing::TestWithParam<std::tuple<FlagCase, int>> {};

TEST_P(PortFlags, FollowTheChangeAndItsAcknowledgement) {
    const auto& [c, port] = GetParam();
    BoundModel bound({{"TRACE_INTR", 2}});
    // Mode 1 is needed to schedule the event that fire_periodic runs. The state under test is then
    // written straight into the fields.
    bound.model.on_step(0, 1);
    // Against the reference 0x50, 0x5A differs in bits 1 and 3, both inputs after reset; 0x50
    // gives no difference.
    bound.model.regs[GP0 + port] = c.differs ? 0x5A : 0x50;
    (port == 0 ? bound.model.gp0_reference : bound.model.gp1_reference) = 0x50;
    // 0xEE matches neither port value, so it reveals whether the capture register was left alone.
    bound.model.regs[INTCAP0 + port] = 0xEE;
    bound.model.change_pending[port] = c.pending;
    bound.model.change_reported[port] = c.reported;
    bound.host.clear();

    std::vector<std::uint8_t> read;
    switch (c.event) {
        case Event::Sample: bound.host.fire_periodic(0, 5000); break;
        case Event::ReadPort: read = bound.read(0, static_cast<std::uint8_t>(GP0 + port), 1); break;
        case Event::ReadCapture:
            read = bound.read(0, static_cast<std::uint8_t>(INTCAP0 + port), 1);
            break;
    }
    EXPECT_EQ(bound.model.change_pending[port], c.pending_after);
    EXPECT_EQ(bound.model.change_reported[port], c.reported_after);
    EXPECT_EQ(bound.model.regs[INTCAP0 + port], c.captured ? bound.model.regs[GP0 + port] : 0xEE);
    const std::string line = "[MCP23016 INTR] Port GP" + std::to_string(port) +
                             " is changed. An interrupt is captured";
    EXPECT_EQ(bound.host.log_lines, c.line ? std::vector<std::string>{line} : std::vector<std::string>{});
    const auto int_calls = bound.host.calls_starting("set_state $INT$");
    // The read events must not touch INT at all: after an acknowledgement the pin keeps its state
    // until the next sample drives it.
    if (c.int_state == 0) {
        EXPECT_TRUE(int_calls.empty());
    } else {
        EXPECT_EQ(int_calls,
                  std::vector<std::string>{"set_state $INT$ 5000 0 0 " + std::to_string(c.int_state)});
        EXPECT_EQ(bound.model.int_asserted, c.int_state == 13 ? 1 : 0);
    }
    // The other port is never touched.
    EXPECT_EQ(bound.model.change_pending[1 - port] + bound.model.change_reported[1 - port], 0);
}

// Followed from the quiet state, a change sets both flags and writes one line; a return to the
// reference clears pending but keeps reported; a renewed change sets pending again without a line.
// A read clears both flags, which lets the next change be logged.
INSTANTIATE_TEST_SUITE_P(
    Transitions, PortFlags,
    ::testing::Combine(
        ::testing::Values(
            FlagCase{"QuietChangeIsCapturedAndReported", 0, 0, true, Event::Sample, 1, 1, true, true, 13},
            FlagCase{"QuietStaysQuiet", 0, 0, false, Event::Sample, 0, 0, false, false, 2},
            FlagCase{"ChangedCapturesAgainSilently", 1, 1, true, Event::Sample, 1, 1, true, false, 13},
            FlagCase{"ChangedReturnsToReference", 1, 1, false, Event::Sample, 0, 1, false, false, 2},
            FlagCase{"ReturnedChangesAgainSilently", 0, 1, true, Event::Sample, 1, 1, true, false, 13},
            FlagCase{"ReturnedStaysReturned", 0, 1, false, Event::Sample, 0, 1, false, false, 2},
            FlagCase{"PortReadAcknowledges", 1, 1, true, Event::ReadPort, 0, 0, false, false, 0},
            FlagCase{"CaptureReadAcknowledges", 1, 1, true, Event::ReadCapture, 0, 0, false, false, 0},
            FlagCase{"ReturnedAcknowledgedByRead", 0, 1, false, Event::ReadCapture, 0, 0, false, false, 0}),
        ::testing::Values(0, 1)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_Port" +
               std::to_string(std::get<1>(info.param));
    });

// A capture read while the port still differs acknowledges for one period only.
TEST(Sampling, CaptureReadWhilePortStillDiffersReportsAgainNextPeriod) {
    BoundModel bound({{"TRACE_INTR", 2}});
    bound.model.on_step(0, 1);
    bound.host.bus("GP1.").value = 0x40;
    bound.model.on_step(10, 0);
    bound.host.fire_periodic(0, 100);
    // The read clears GP1's flags but leaves its reference at 0, so the stored 0x40 still differs
    // and the next sample logs and captures it as a new change.
    EXPECT_EQ(bound.read(200, INTCAP1, 1), std::vector<std::uint8_t>{0x40});
    bound.host.clear();
    bound.host.fire_periodic(0, 16000000000);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{
                  "log_message 84 [MCP23016 INTR] Port GP1 is changed. An interrupt is captured",
                  "set_state $INT$ 16000000000 0 0 13"}));
}

// Reading GP0 makes 0x01 the new reference, unlike the capture read above, so the unchanged port
// no longer differs. The read itself leaves INT alone; the following sample releases it.
TEST(Sampling, PortReadMovesTheReferenceSoTheNextSampleReleasesInt) {
    BoundModel bound;
    bound.model.on_step(0, 1);
    bound.host.bus("GP0.").value = 0x01;
    bound.model.on_step(10, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 100);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 100 0 0 13"});
    EXPECT_EQ(bound.read(200, GP0, 1), std::vector<std::uint8_t>{0x01});
    bound.host.clear();
    bound.host.fire_periodic(0, 16000000000);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 16000000000 0 0 2"});
}

// Driving INT once per port would record two set_state calls; comparing the full call list pins a
// single call after both ports have been handled.
TEST(Sampling, BothPortsInOneEventPortZeroFirstIntDrivenOnceAtTheEnd) {
    BoundModel bound({{"TRACE_INTR", 2}});
    bound.model.on_step(0, 1);
    bound.host.bus("GP0.").value = 0x80;
    bound.host.bus("GP1.").value = 0x01;
    bound.model.on_step(10, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 500);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{
                  "log_message 84 [MCP23016 INTR] Port GP0 is changed. An interrupt is captured",
                  "log_message 84 [MCP23016 INTR] Port GP1 is changed. An interrupt is captured",
                  "set_state $INT$ 500 0 0 13"}));
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x80);
    EXPECT_EQ(bound.model.regs[INTCAP1], 0x01);
}

// A port whose change was reported before stays silent while the other's new change is
// written, and INTCAP0 takes the port as it stands now.
TEST(Sampling, OnlyTheNewChangeIsWrittenWhenTheOtherPortWasReportedBefore) {
    BoundModel bound({{"TRACE_INTR", 2}});
    bound.model.on_step(0, 1);
    bound.host.bus("GP0.").value = 0x80;
    bound.model.on_step(10, 0);
    bound.host.fire_periodic(0, 500);
    // 0xC0 still differs from the reference 0, and the earlier change was never acknowledged, so
    // GP0 is captured anew without a line.
    bound.host.bus("GP0.").value = 0xC0;
    bound.host.bus("GP1.").value = 0x02;
    bound.model.on_step(600, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 1000);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{
                  "log_message 84 [MCP23016 INTR] Port GP1 is changed. An interrupt is captured",
                  "set_state $INT$ 1000 0 0 13"}));
    EXPECT_EQ(bound.model.regs[INTCAP0], 0xC0);
    EXPECT_EQ(bound.model.regs[INTCAP1], 0x02);
}

// A silent interrupt channel writes no line, yet each fresh change counts as reported, and
// one port moving leaves the other's capture register and flags alone.
TEST(Sampling, SilentChannelStillMarksEachFreshChangeReported) {
    BoundModel bound;
    bound.model.on_step(0, 1);
    // A register write to INTCAP1 would be discarded, so the marker goes straight into the array.
    bound.model.regs[INTCAP1] = 0xEE;
    bound.host.bus("GP0.").value = 0x80;
    bound.model.on_step(10, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 500);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 500 0 0 13"});
    EXPECT_EQ(bound.model.change_reported[0], 1);
    EXPECT_EQ(bound.model.change_pending[0], 1);
    EXPECT_EQ(bound.model.change_reported[1] + bound.model.change_pending[1], 0);
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x80);
    EXPECT_EQ(bound.model.regs[INTCAP1], 0xEE);

    // GP0 returns to its reference 0: pending drops, reported stays because no read came, and
    // INTCAP0 keeps the 0x80 of the last change.
    bound.host.bus("GP0.").value = 0x00;
    bound.host.bus("GP1.").value = 0x40;
    bound.model.on_step(600, 0);
    bound.host.fire_periodic(0, 1000);
    EXPECT_EQ(bound.model.change_pending[0], 0);
    EXPECT_EQ(bound.model.change_reported[0], 1);
    EXPECT_EQ(bound.model.change_pending[1] + bound.model.change_reported[1], 2);
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x80);
    EXPECT_EQ(bound.model.regs[INTCAP1], 0x40);
}

TEST(Sampling, OutputPinsNeverCaptureButLandInTheCaptureRegister) {
    BoundModel bound({{"TRACE_INTR", 2}});
    // Direction masks the comparison: 0x01 XOR the reference 0 is 0x01, and AND 0xFE leaves 0, so
    // the output bit alone raises nothing.
    bound.write(0, IODIR0, {0xFE});  // GP0.0 an output
    bound.model.on_step(0, 1);
    bound.host.bus("GP0.").value = 0x01;
    bound.model.on_step(10, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 1000);
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x00);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 1000 0 0 2"});

    bound.host.bus("GP0.").value = 0x03;  // now input GP0.1 differs too
    bound.model.on_step(2000, 0);
    bound.host.clear();
    bound.host.fire_periodic(0, 3000);
    // The differing input is bit 1, since 0x03 AND 0xFE is 0x02, but the capture stores the whole
    // port byte, output bit included.
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x03);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{
                  "log_message 84 [MCP23016 INTR] Port GP0 is changed. An interrupt is captured",
                  "set_state $INT$ 3000 0 0 13"}));
}

// The ids include some that no event was scheduled with, and they all give the same result. INT is
// driven to 2 each time although nothing has changed; the time is the id times 1000, which tells
// the calls apart.
TEST(Sampling, IntIsDrivenAtEverySampleAndTheIdIsIgnored) {
    BoundModel bound;
    bound.model.on_step(0, 1);
    bound.host.clear();
    for (std::int32_t id : {2, 4, 0, -7}) {
        bound.model.on_sample(1000 * id, id);
    }
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"set_state $INT$ 2000 0 0 2", "set_state $INT$ 4000 0 0 2",
                                        "set_state $INT$ 0 0 0 2", "set_state $INT$ -7000 0 0 2"}));
}

}  // namespace
