/*
 * Checks what the sixteen port pins are told after bytes on the bus. Each data byte makes the
 * model issue one set_state_timed call per pin, GP0.0 to GP0.7 and then GP1.0 to GP1.7, whatever
 * register the byte went to. A pin is released when its IODIR bit is 1 and otherwise follows its
 * OLAT bit. The helpers reduce the recorded calls to pin and state and build the expected list in
 * the same order; since they take in all recorded calls, tests clear the host between writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using namespace mcp23016;
using testing_host::BoundModel;

// The sixteen set_state_timed calls of one data byte, as "pin state".
std::vector<std::string> drives(const BoundModel& bound) {
    // A call such as "set_state_timed GP0.0 40000000 0 0 0 -1" splits into seven words: name, pin,
    // time, three timing values and state. Words 1 and 6 are kept.
    std::vector<std::string> found;
    for (const auto& call : bound.host.calls_starting("set_state_timed")) {
        std::vector<std::string> words;
        std::size_t start = 0;
        for (std::size_t end; (end = call.find(' ', start)) != std::string::npos; start = end + 1) {
            words.push_back(call.substr(start, end - start));
        }
        // The loop ends at the last space, so the state after it is added here.
        words.push_back(call.substr(start));
        EXPECT_EQ(words.size(), 7u);
        EXPECT_EQ(words[3] + words[4] + words[5], "000") << "timing values are always zero";
        found.push_back(words[1] + " " + words[6]);
    }
    return found;
}

std::vector<std::string> port_states(const std::string& gp0, const std::string& gp1) {
    std::vector<std::string> states;
    const std::string* ports[2] = {&gp0, &gp1};
    for (int port = 0; port < 2; ++port) {
        for (int bit = 0; bit < 8; ++bit) {
            // The strings read like binary numbers, bit 7 first. In "zzzz1111", bit 0 takes
            // character 7, a '1', and bit 7 takes character 0, a 'z'.
            const char c = (*ports[port])[static_cast<std::size_t>(7 - bit)];
            // State 2 releases the pin, 1 drives it high and -1 drives it low.
            const char* state = c == 'z' ? "2" : c == '1' ? "1" : "-1";
            states.push_back("GP" + std::to_string(port) + "." + std::to_string(bit) + " " + state);
        }
    }
    return states;
}

TEST(PortDrive, FirstByteReleasesAllPinsWhileEveryPinIsAnInput) {
    BoundModel bound;
    // The latch bits are all 1, yet IODIR is still 0xFF from reset, so nothing is driven.
    bound.write(0, OLAT0, {0xFF});
    EXPECT_EQ(drives(bound), port_states("zzzzzzzz", "zzzzzzzz"));
}

TEST(PortDrive, OutputsShowTheirLatchBits) {
    BoundModel bound;
    bound.write(0, OLAT0, {0xA5});
    bound.host.clear();
    bound.write(1000000000, IODIR0, {0x00});
    EXPECT_EQ(drives(bound), port_states("10100101", "zzzzzzzz"));
}

TEST(PortDrive, DirectionBitTakesPrecedenceAndLatchWaitsForIt) {
    BoundModel bound;
    // 0xF0 leaves bits 7 to 4 as inputs, so the 0xFF latched next shows on bits 3 to 0 alone. The
    // upper bits appear once IODIR1 is cleared, with no second latch write.
    bound.write(0, IODIR1, {0xF0});
    bound.host.clear();
    bound.write(1000000000, OLAT1, {0xFF});
    EXPECT_EQ(drives(bound), port_states("zzzzzzzz", "zzzz1111"));
    bound.host.clear();
    bound.write(2000000000, IODIR1, {0x00});
    EXPECT_EQ(drives(bound), port_states("zzzzzzzz", "11111111"));
}

TEST(PortDrive, EveryDataByteDrivesAllSixteenPinsAtItsStrobeTime) {
    BoundModel bound;
    bound.write(0, IODIR0, {0x00, 0x00});  // IODIR0, then IODIR1
    bound.host.clear();
    // A second identical byte and bytes for registers that move no pin still drive all.
    bound.write(0, OLAT1, {0x0F, 0x0F});
    bound.write(1000000000, INTCAP0, {0x55});
    bound.write(2000000000, IOCON0, {0x01});
    const auto calls = bound.host.calls_starting("set_state_timed");
    // A call's index is byte * 16 + port * 8 + bit, so 16 + 8 is GP1.0 for the second byte. The
    // assertion stops the test before a short list is indexed.
    ASSERT_EQ(calls.size(), 4u * 16u);
    // Still low at the first byte: it went to OLAT1, and OLAT0 gets its 0x0F from the second.
    EXPECT_EQ(calls[0], "set_state_timed GP0.0 40000000 0 0 0 -1");
    EXPECT_EQ(calls[15], "set_state_timed GP1.7 40000000 0 0 0 -1");
    EXPECT_EQ(calls[16 + 8], "set_state_timed GP1.0 60000000 0 0 0 1");
    EXPECT_EQ(calls[32 + 8], "set_state_timed GP1.0 1040000000 0 0 0 1");
}

TEST(PortDrive, WriteToPortRegisterDrivesTheNewLatch) {
    BoundModel bound;
    bound.write(0, IODIR0, {0x00});
    bound.host.clear();
    bound.write(1000000000, GP0, {0x81});
    EXPECT_EQ(bound.model.regs[OLAT0], 0x81);
    // The byte went to the latch; the port register itself keeps its value.
    EXPECT_EQ(bound.model.regs[GP0], 0x00);
    EXPECT_EQ(drives(bound), port_states("10000001", "zzzzzzzz"));
}

TEST(PortDrive, CommandBytesAndReadsDriveNoPin) {
    BoundModel bound;
    // An empty list sends the command byte and no data.
    bound.write(0, OLAT0, {});
    bound.read(1000000000, OLAT0, 2);
    EXPECT_TRUE(bound.host.calls_starting("set_state_timed").empty());
}

}  // namespace
