/*
 * Pins down what one register access does to an ExpanderModel, working directly on its fields
 * without a host. Write cases compare the whole register array with a copy patched by the listed
 * changes, so a stray side effect shows up as well as a missing store. Read tests check the
 * returned byte and the state left behind: a port read moves that port's reference and clears its
 * flags, a capture read clears the flags only, and the other reads leave the state alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/expander_model.h"
#include "registers/register_table.h"

namespace {

using namespace mcp23016;

// An empty changed list means the write is discarded; otherwise the list must name every register
// that ends up different, mirrored ones included.
struct WriteCase {
    const char* name;
    std::uint8_t index;
    std::uint8_t value;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> changed;  // register, new value
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WriteRule : public ::testing::TestWithParam<WriteCase> {};

// Each write changes exactly the listed registers and nothing else in the model.
TEST_P(WriteRule, StoresWhereTheChipDoes) {
    const WriteCase& c = GetParam();
    ExpanderModel model;
    model.regs[IOCON1] = 0x40;  // shows which control register a write reaches
    model.regs[INTCAP0] = 0x33;
    // Copied after the seeding above, so the two preset registers must keep their values unless a
    // case lists them.
    ExpanderModel expected = model;
    for (auto [index, value] : c.changed) {
        expected.regs[index] = value;
    }
    model.write_register(c.index, c.value);
    EXPECT_EQ(0, std::memcmp(model.regs, expected.regs, sizeof model.regs));
    // Writing GP0 goes to the latch, so it must neither move the port's reference nor mark a
    // change.
    EXPECT_EQ(model.gp0_reference, 0);
    EXPECT_EQ(model.change_pending[0], 0);
}

// The control registers are asymmetric: writing 0x03 to IOCON0 leaves IOCON1 at its seeded 0x40,
// while writing 0xFE to IOCON1 sets both. Indices 12 and 255 are the first and last values past
// the twelve registers.
INSTANTIATE_TEST_SUITE_P(
    Registers, WriteRule,
    ::testing::Values(WriteCase{"Gp0LandsInLatch", GP0, 0x12, {{OLAT0, 0x12}}},
                      WriteCase{"Gp1LandsInLatch", GP1, 0x34, {{OLAT1, 0x34}}},
                      WriteCase{"Olat0", OLAT0, 0xA5, {{OLAT0, 0xA5}}},
                      WriteCase{"Olat1", OLAT1, 0x5A, {{OLAT1, 0x5A}}},
                      WriteCase{"Ipol0", IPOL0, 0x0F, {{IPOL0, 0x0F}}},
                      WriteCase{"Ipol1", IPOL1, 0xF0, {{IPOL1, 0xF0}}},
                      WriteCase{"Iodir0", IODIR0, 0x00, {{IODIR0, 0x00}}},
                      WriteCase{"Iodir1", IODIR1, 0x0F, {{IODIR1, 0x0F}}},
                      WriteCase{"Intcap0Discarded", INTCAP0, 0x55, {}},
                      WriteCase{"Intcap1Discarded", INTCAP1, 0x55, {}},
                      WriteCase{"Iocon0KeepsIocon1", IOCON0, 0x03, {{IOCON0, 0x03}}},
                      WriteCase{"Iocon1CopiesIntoIocon0", IOCON1, 0xFE,
                                {{IOCON0, 0xFE}, {IOCON1, 0xFE}}},
                      WriteCase{"Index12Discarded", 12, 0x77, {}},
                      WriteCase{"Index255Discarded", 255, 0x77, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRule, FreshModelReadsResetValues) {
    ExpanderModel model;
    // Entries 6 and 7 are IODIR0 and IODIR1: every pin starts as an input.
    const std::uint8_t expected[12] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    for (std::uint8_t index = 0; index < register_count; ++index) {
        EXPECT_EQ(model.read_register(index), expected[index]) << int(index);
    }
}

struct PolarityCase {
    std::uint8_t port, polarity, direction;
    std::uint8_t returned;
    friend void PrintTo(const PolarityCase& c, std::ostream* os) {
        *os << "port " << int(c.port) << " polarity " << int(c.polarity) << " direction "
            << int(c.direction);
    }
};

class PortRead : public ::testing::TestWithParam<PolarityCase> {};

// Polarity inverts only input bits; the reference keeps the port as stored.
TEST_P(PortRead, InvertsInputsAndTakesTheStoredPortAsReference) {
    const PolarityCase c = GetParam();
    for (int port = 0; port < 2; ++port) {
        ExpanderModel model;
        model.regs[GP0 + port] = c.port;
        model.regs[IPOL0 + port] = c.polarity;
        model.regs[IODIR0 + port] = c.direction;
        // Both ports start with both flags set, so the sums below tell them apart: 0 means the
        // port was acknowledged, 2 means the other port kept both flags.
        model.change_pending[port] = 1;
        model.change_reported[port] = 1;
        model.change_pending[1 - port] = 1;
        model.change_reported[1 - port] = 1;
        EXPECT_EQ(model.read_register(static_cast<std::uint8_t>(GP0 + port)), c.returned);
        EXPECT_EQ(model.regs[GP0 + port], c.port);
        EXPECT_EQ(port == 0 ? model.gp0_reference : model.gp1_reference, c.port);
        EXPECT_EQ(port == 0 ? model.gp1_reference : model.gp0_reference, 0);
        EXPECT_EQ(model.change_pending[port] + model.change_reported[port], 0);
        EXPECT_EQ(model.change_pending[1 - port] + model.change_reported[1 - port], 2);
    }
}

// The returned byte is port XOR (polarity AND direction). In the first case 0x0F AND 0x3C is 0x0C,
// and 0xA5 XOR 0x0C is 0xA9. The third case has full polarity but no inputs, so 0x3C comes back as
// stored.
INSTANTIATE_TEST_SUITE_P(Polarity, PortRead,
                         ::testing::Values(PolarityCase{0xA5, 0x0F, 0x3C, 0xA9},
                                           PolarityCase{0x00, 0xFF, 0x0F, 0x0F},
                                           PolarityCase{0x3C, 0xFF, 0x00, 0x3C},
                                           PolarityCase{0x3C, 0x00, 0xFF, 0x3C}));

// The references are preset because a capture read, unlike a port read, must leave them where they
// are; a port that still differs is then noticed again at the next sample.
TEST(ReadRule, CaptureReadAcknowledgesItsPortOnly) {
    for (int port = 0; port < 2; ++port) {
        ExpanderModel model;
        model.regs[INTCAP0 + port] = 0x81;
        model.gp0_reference = 0x11;
        model.gp1_reference = 0x22;
        model.change_pending[0] = model.change_pending[1] = 1;
        model.change_reported[0] = model.change_reported[1] = 1;
        EXPECT_EQ(model.read_register(static_cast<std::uint8_t>(INTCAP0 + port)), 0x81);
        EXPECT_EQ(model.change_pending[port] + model.change_reported[port], 0);
        EXPECT_EQ(model.change_pending[1 - port] + model.change_reported[1 - port], 2);
        EXPECT_EQ(model.gp0_reference, 0x11);
        EXPECT_EQ(model.gp1_reference, 0x22);
    }
}

// The stored byte is kept whole and masked only on reading: 0x03 is stored but reads as 0x01, and
// 0xFE reads as 0x00. Since a write to IOCON1 reaches IOCON0 too, it changes both readings.
TEST(ReadRule, ControlRegistersReadOnlyBitZero) {
    ExpanderModel model;
    model.write_register(IOCON0, 0x03);
    EXPECT_EQ(model.regs[IOCON0], 0x03);
    EXPECT_EQ(model.read_register(IOCON0), 0x01);
    EXPECT_EQ(model.read_register(IOCON1), 0x00);
    model.write_register(IOCON1, 0xFE);
    EXPECT_EQ(model.read_register(IOCON0), 0x00);
    EXPECT_EQ(model.read_register(IOCON1), 0x00);
    model.write_register(IOCON1, 0x01);
    EXPECT_EQ(model.read_register(IOCON0), 0x01);
    EXPECT_EQ(model.read_register(IOCON1), 0x01);
    EXPECT_EQ(model.regs[IOCON1], 0x01);
}

TEST(ReadRule, OtherReadsChangeNothing) {
    ExpanderModel model;
    model.regs[OLAT0] = 0x10;
    model.regs[IPOL1] = 0x20;
    model.gp0_reference = 0x01;
    model.change_pending[0] = 1;
    model.change_reported[1] = 1;
    const ExpanderModel before = model;
    // GP0, GP1, INTCAP0 and INTCAP1 are left out because reading them acknowledges a change.
    for (std::uint8_t index : {OLAT0, OLAT1, IPOL0, IPOL1, IODIR0, IODIR1, IOCON0, IOCON1}) {
        model.read_register(index);
    }
    EXPECT_EQ(0, std::memcmp(model.regs, before.regs, sizeof model.regs));
    EXPECT_EQ(model.gp0_reference, 0x01);
    EXPECT_EQ(model.change_pending[0], 1);
    EXPECT_EQ(model.change_reported[1], 1);
}

TEST(ReadRule, IndicesBeyondTheFileReadZeroAndTouchNothing) {
    ExpanderModel model;
    model.regs[IOCON1] = 0xFF;
    model.change_pending[1] = 1;
    const ExpanderModel before = model;
    // The counter is an int since a std::uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int index = 12; index < 256; ++index) {
        EXPECT_EQ(model.read_register(static_cast<std::uint8_t>(index)), 0x00);
        model.write_register(static_cast<std::uint8_t>(index), 0xAA);
    }
    EXPECT_EQ(0, std::memcmp(model.regs, before.regs, sizeof model.regs));
    EXPECT_EQ(model.gp0_reference, before.gp0_reference);
    EXPECT_EQ(model.gp1_reference, before.gp1_reference);
    EXPECT_EQ(model.change_pending[1], 1);
    EXPECT_EQ(model.data_byte, before.data_byte);
}

}  // namespace
