#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_codes.h"
#include "support/recording_host.h"

namespace {

using namespace mcp23016;
using testing_host::BoundModel;

// Raw pin events of the decoded bus, one call each.
class BusEngine : public ::testing::Test {
protected:
    BoundModel bound;
    explicit BusEngine(std::map<std::string, std::int32_t> properties = {})
        : bound(properties) {}

    void start(host::SimTime t) { bound.host.change("S", t, true), bound.host.change("S", t + 1, false); }
    void restart(host::SimTime t) { bound.host.change("SR", t, true), bound.host.change("SR", t + 1, false); }
    void stop(host::SimTime t) { bound.host.change("P", t, true), bound.host.change("P", t + 1, false); }
    void write_byte(host::SimTime t, std::uint8_t byte) {
        bound.host.bus("DI").value = byte;
        bound.host.change("DI_S", t, true);
        bound.host.change("DI_S", t + 1000, false);
    }
    // Returns the byte driven on DO, or -1 when none was.
    int read_byte(host::SimTime t) {
        testing_host::Bus& data_out = bound.host.bus("DO");
        data_out.last_driven = -1;
        bound.host.change("DO_S", t, true);
        const int driven = data_out.last_driven;
        bound.host.change("DO_S", t + 1000, false);
        return driven;
    }
    std::size_t hold_pulses() const { return bound.host.calls_starting("set_state HOLD").size() / 2; }
};

class TracedBusEngine : public BusEngine {
protected:
    TracedBusEngine() : BusEngine({{"TRACE_WR", 2}, {"TRACE_RD", 2}}) {}
};

TEST_F(TracedBusEngine, CommandThenDataBytesAlternateWithinTheirPair) {
    start(0);
    write_byte(100000, 0x06);
    write_byte(200000, 0x00);
    write_byte(300000, 0x0F);
    stop(400000);
    EXPECT_EQ(bound.model.regs[IODIR0], 0x00);
    EXPECT_EQ(bound.model.regs[IODIR1], 0x0F);
    EXPECT_EQ(bound.host.log_lines,
              (std::vector<std::string>{"[MCP23016 WR] IODIR0 was written with $00",
                                        "[MCP23016 WR] IODIR1 was written with $0F"}));
    EXPECT_EQ(bound.host.calls_starting("set_state_timed").size(), 32u);
    EXPECT_EQ(hold_pulses(), 3u);  // the command byte's falling strobe too

    // After the stop a strobe is ignored, and after the next start the first byte is a
    // command again.
    bound.host.clear();
    write_byte(500000, 0x77);
    EXPECT_TRUE(bound.host.calls_starting("set_state").empty());
    start(600000);
    write_byte(700000, IPOL0);
    write_byte(800000, 0x12);
    EXPECT_EQ(bound.model.regs[IPOL0], 0x12);
    EXPECT_EQ(bound.model.regs[IODIR0], 0x00);
}

TEST_F(TracedBusEngine, ReadAfterRepeatedStartReturnsThePairAtStrobeTime) {
    bound.model.regs[GP0] = 0xA5;
    bound.model.regs[IPOL0] = 0x0F;
    bound.model.regs[IODIR0] = 0x3C;
    bound.model.regs[GP1] = 0x42;
    start(0);
    write_byte(100000, GP0);
    restart(200000);
    bound.host.clear();
    EXPECT_EQ(read_byte(300000), 0xA9);
    EXPECT_EQ(read_byte(400000), 0x42);
    stop(500000);
    EXPECT_EQ(bound.host.calls_starting("drive_value"),
              (std::vector<std::string>{"drive_value DO 300000 169", "drive_value DO 400000 66"}));
    EXPECT_EQ(bound.host.log_lines,
              (std::vector<std::string>{"[MCP23016 RD] GP0 is read. GP0: $A9",
                                        "[MCP23016 RD] GP1 is read. GP1: $42"}));
    // Each read took its port as stored as the reference: a sampling event finds no change.
    bound.model.on_step(600000, host::step_start);
    bound.host.clear();
    bound.host.fire_periodic(0, 700000);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 700000 0 0 2"});
}

// Each transaction's first data byte goes to the register its command names, whatever
// number of bytes earlier transactions moved: one-register-per-transaction drivers work.
TEST_F(BusEngine, NewCommandRestartsThePairAtTheCommandedRegister) {
    bound.write(0, OLAT0, {0x11});
    // One data byte moved the pair on: a read that sends no command gets the partner.
    start(500000000);
    EXPECT_EQ(read_byte(500100000), 0x00);
    stop(500200000);
    bound.write(1000000000, OLAT1, {0x22});
    EXPECT_EQ(bound.model.regs[OLAT0], 0x11);
    EXPECT_EQ(bound.model.regs[OLAT1], 0x22);
    bound.write(2000000000, OLAT0, {0x33, 0x44, 0x55});
    EXPECT_EQ(bound.model.regs[OLAT0], 0x55);
    EXPECT_EQ(bound.model.regs[OLAT1], 0x44);
}

// A read in a transaction that sent no command carries on from the pointer and toggle the
// earlier transactions left.
TEST_F(BusEngine, ReadWithoutCommandCarriesOnFromEarlierTransactions) {
    bound.model.regs[IPOL0] = 0x10;
    bound.model.regs[IPOL1] = 0x20;
    bound.write(0, IPOL0, {0x10});  // toggle now 1, pointer at IPOL0
    start(1000000000);
    EXPECT_EQ(read_byte(1000100000), 0x20);  // partner of the pointer
    EXPECT_EQ(read_byte(1000200000), 0x10);
    // After the stop the first written byte is a command again, reads in between or not.
    stop(1000300000);
    start(1000400000);
    EXPECT_EQ(read_byte(1000500000), 0x20);
    write_byte(1000600000, OLAT1);
    EXPECT_EQ(bound.model.regs[OLAT1], 0x00);
    write_byte(1000700000, 0x99);
    EXPECT_EQ(bound.model.regs[OLAT1], 0x99);
}

TEST_F(BusEngine, RepeatedStartKeepsTheCommand) {
    start(0);
    write_byte(100000, IPOL0);
    restart(200000);
    write_byte(300000, 0xAA);
    write_byte(400000, 0xBB);
    EXPECT_EQ(bound.model.regs[IPOL0], 0xAA);
    EXPECT_EQ(bound.model.regs[IPOL1], 0xBB);
}

TEST_F(BusEngine, StartWithoutStopKeepsTheCommand) {
    start(0);
    write_byte(100000, OLAT0);
    start(200000);
    write_byte(300000, 0x55);
    EXPECT_EQ(bound.model.regs[OLAT0], 0x55);
    EXPECT_EQ(bound.model.regs[OLAT1], 0x00);
}

TEST_F(BusEngine, StrobesOutsideATransactionAreIgnored) {
    write_byte(0, OLAT0);
    write_byte(100000, 0x12);
    EXPECT_EQ(read_byte(200000), -1);
    bound.write(1000000, IODIR0, {0x00});  // ends with a stop
    bound.host.clear();
    write_byte(2000000000, OLAT0);
    write_byte(2000100000, 0x12);
    EXPECT_EQ(read_byte(2000200000), -1);
    EXPECT_EQ(bound.model.regs[OLAT0], 0x00);
    EXPECT_TRUE(bound.host.calls_starting("set_state").empty());
    EXPECT_TRUE(bound.host.calls_starting("read_value").empty());
    // The ignored bytes left the pair where the write had: a read without a command gets
    // IODIR0's partner.
    start(2000300000);
    EXPECT_EQ(read_byte(2000400000), 0xFF);
}

TEST_F(BusEngine, ConditionPinsGoingLowChangeNothing) {
    // S and SR going low open no transaction: the strobes that follow are ignored.
    bound.host.change("S", 0, false);
    bound.host.change("SR", 0, false);
    write_byte(100, OLAT0);
    EXPECT_TRUE(bound.host.calls_starting("set_state").empty());
    EXPECT_TRUE(bound.host.calls_starting("read_value").empty());
    // P going low neither ends the transaction nor makes the next byte a command.
    start(10000);
    write_byte(20000, OLAT0);
    bound.host.change("P", 30000, false);
    write_byte(40000, 0x5A);
    EXPECT_EQ(bound.model.regs[OLAT0], 0x5A);
}

TEST_F(BusEngine, FallingStrobePulsesHoldForTwelveMicroseconds) {
    start(0);
    bound.host.clear();
    bound.host.bus("DI").value = OLAT0;
    bound.host.change("DI_S", 5000000, true);
    bound.host.change("DI_S", 7000000, false);
    bound.host.change("DO_S", 9000000, true);
    bound.host.change("DO_S", 9500000, false);
    EXPECT_EQ(bound.host.calls_starting("set_state HOLD"),
              (std::vector<std::string>{"set_state HOLD 7000000 0 0 1",
                                        "set_state HOLD 19000000 0 0 -1",
                                        "set_state HOLD 9500000 0 0 1",
                                        "set_state HOLD 21500000 0 0 -1"}));
}

TEST_F(TracedBusEngine, DataByteForACaptureRegisterIsDroppedButStillDrivesThePorts) {
    bound.model.regs[INTCAP0] = 0x3C;
    start(0);
    write_byte(100000, INTCAP0);
    write_byte(200000, 0x55);
    EXPECT_EQ(bound.model.regs[INTCAP0], 0x3C);
    EXPECT_TRUE(bound.host.log_lines.empty());
    EXPECT_EQ(bound.host.calls_starting("set_state_timed").size(), 16u);
    // The dropped byte moved the pair on all the same: the next read gets INTCAP1.
    EXPECT_EQ(read_byte(300000), 0x00);
}

TEST_F(TracedBusEngine, OnlyLatchPolarityAndDirectionWritesAndPortReadsAreTraced) {
    for (std::uint8_t command : {GP0, GP1, INTCAP0, IOCON0, IOCON1}) {
        bound.write(0, command, {0x01});
    }
    EXPECT_TRUE(bound.host.log_lines.empty());
    for (std::uint8_t command : {OLAT0, IPOL1, IODIR0, INTCAP1, IOCON0}) {
        bound.read(0, command, 1);
    }
    EXPECT_TRUE(bound.host.log_lines.empty());
}

TEST_F(TracedBusEngine, HostCallOrderOfOneByteEachWay) {
    start(0);
    write_byte(100000, OLAT0);
    bound.host.clear();
    bound.host.bus("DI").value = 0x1F;
    bound.host.change("DI_S", 200000, true);
    std::vector<std::string> expected = {"is_high DI_S", "read_value DI",
                                         "log_message 84 [MCP23016 WR] OLAT0 was written with $1F"};
    for (int port = 0; port < 2; ++port) {
        for (int bit = 0; bit < 8; ++bit) {
            expected.push_back("set_state_timed GP" + std::to_string(port) + "." +
                               std::to_string(bit) + " 200000 0 0 0 2");
        }
    }
    EXPECT_EQ(bound.host.calls, expected);

    bound.host.clear();
    bound.host.change("DI_S", 300000, false);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"is_high DI_S", "is_low DI_S",
                                        "set_state HOLD 300000 0 0 1",
                                        "set_state HOLD 12300000 0 0 -1"}));

    stop(350000);
    start(400000);
    write_byte(500000, GP1);
    restart(600000);
    bound.model.regs[GP1] = 0x07;
    bound.host.clear();
    bound.host.change("DO_S", 700000, true);
    EXPECT_EQ(bound.host.calls,
              (std::vector<std::string>{"is_high DO_S",
                                        "log_message 84 [MCP23016 RD] GP1 is read. GP1: $07",
                                        "drive_value DO 700000 7"}));
}

// Command bytes 12 to 255 select no register: bytes are dropped and reads give 0, but the
// bus keeps its shape (port drive, toggle, DO, HOLD). No byte there reaches a register, so
// the toggle is looked at directly.
TEST_F(BusEngine, CommandBeyondTheRegisterFileTouchesNothingOutsideIt) {
    for (int command : {12, 13, 100, 254, 255}) {
        BoundModel fresh;
        const ExpanderModel before = fresh.model;
        fresh.write(0, static_cast<std::uint8_t>(command), {0xAA, 0xBB});
        EXPECT_EQ(0, std::memcmp(fresh.model.regs, before.regs, sizeof before.regs)) << command;
        EXPECT_EQ(fresh.host.calls_starting("set_state_timed").size(), 32u);
        EXPECT_EQ(fresh.model.pair_toggle, 0);
        const auto bytes = fresh.read(1000000000, static_cast<std::uint8_t>(command), 3);
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0}));
        EXPECT_EQ(fresh.model.pair_toggle, 1);
        EXPECT_EQ(0, std::memcmp(fresh.model.regs, before.regs, sizeof before.regs));
    }
}

}  // namespace
