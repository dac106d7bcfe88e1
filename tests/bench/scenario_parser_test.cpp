/*
 * Feeds short scenario texts to the parser and compares the Scenario it fills in, or the
 * ParseError it reports, with the expected result. Accepted texts mostly go through the parse
 * helper; refused ones sit mainly in a table whose rows run through both parse_scenario and
 * check_scenario. The reread test joins the two ways of reading a text: check_scenario goes first,
 * then a StepReader takes the same text with the checked result and hands out steps until next
 * returns false. Lines and columns count from 1, and times are held in picoseconds. Each test
 * builds its own Scenario and ParseError, so the tests do not depend on their order.
 */
#include "bench/scenario/scenario.h"

#include <string>

#include <gtest/gtest.h>

#include "registers/register_table.h"

namespace {

using bench::Scenario;
using bench::StepKind;

// Fixes the file name to "s.scn", the same name the failure messages pass to describe. Returns
// false on a mistake, with the position and message then in error.
bool parse(const std::string& text, Scenario& scenario, bench::ParseError& error) {
    return bench::parse_scenario(text, "s.scn", scenario, error);
}

TEST(ScenarioParser, ReadsTheIssuesSketch) {
    // The chip line places a chip and is not a step, so these ten lines give nine steps, and
    // steps[n] comes from line n + 2.
    const std::string text =
        "chip U1 address 0x20 TRACE_WR=2 CLOCK=1e6\n"
        "i2c U1 write 0x06 0x00 0x00          # IODIR0 = IODIR1 = outputs\n"
        "i2c U1 write 0x02 0x5A               # OLAT0\n"
        "expect GP0.1 high\n"
        "at 2ms set GP1.3 low\n"
        "wait 20ms\n"
        "expect INT low\n"
        "i2c U1 read 0x08 1 expect 0x08      # INTCAP0 acknowledges\n"
        "popup\n"
        "run 40ms\n";
    Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(parse(text, s, e)) << bench::describe(e, "s.scn");
    // ASSERT rather than EXPECT wherever an index follows: a wrong size ends the test here instead
    // of letting chips[0] read past the end of the vector.
    ASSERT_EQ(s.chips.size(), 1u);
    EXPECT_EQ(s.chips[0].address, 0x20);
    ASSERT_EQ(s.chips[0].properties.size(), 2u);
    EXPECT_EQ(s.chips[0].properties[1].name, "CLOCK");
    EXPECT_EQ(s.chips[0].properties[1].value, "1e6");
    // The column is that of the value, not of the property's name: TRACE_WR=2 fills columns 22 to
    // 31, CLOCK starts at 33, its equals sign is at 38 and 1e6 at 39.
    EXPECT_EQ(s.chips[0].properties[1].column, 39);
    ASSERT_EQ(s.steps.size(), 9u);
    EXPECT_EQ(s.steps[0].kind, StepKind::I2c);
    ASSERT_EQ(s.steps[0].segments.size(), 1u);
    EXPECT_FALSE(s.steps[0].segments[0].read);
    EXPECT_EQ(s.steps[0].segments[0].bytes, (std::vector<std::uint8_t>{0x06, 0x00, 0x00}));
    // The source is the step's own words without the padding and the comment behind them.
    EXPECT_EQ(s.steps[0].source, "i2c U1 write 0x06 0x00 0x00");
    EXPECT_EQ(s.steps[2].kind, StepKind::ExpectLevel);
    EXPECT_EQ(s.steps[2].signal, "GP0.1");
    // Levels are kept as pattern characters, so high on a single pin becomes the one-character
    // pattern "1".
    EXPECT_EQ(s.steps[2].pattern, "1");
    EXPECT_TRUE(s.steps[3].scheduled);
    // 2 ms in picoseconds: 2 x 1,000,000,000. The 20 ms wait further down is 20,000,000,000 in the
    // same unit, which needs more than 32 bits.
    EXPECT_EQ(s.steps[3].at, 2000000000);
    EXPECT_EQ(s.steps[3].kind, StepKind::SetPin);
    EXPECT_EQ(s.steps[3].drive, bench::Drive::Low);
    EXPECT_EQ(s.steps[4].time, 20000000000);
    EXPECT_EQ(s.steps[5].signal, "INT");
    // A read with two numbers is a command byte and a count: "read 0x08 1" turns into a segment
    // that writes 0x08, followed by a segment that reads one byte.
    ASSERT_EQ(s.steps[6].segments.size(), 2u);
    EXPECT_EQ(s.steps[6].segments[0].bytes, (std::vector<std::uint8_t>{0x08}));
    EXPECT_TRUE(s.steps[6].segments[1].read);
    EXPECT_EQ(s.steps[6].segments[1].read_count, 1);
    // An expected byte becomes eight pattern characters with bit 7 first, so 0x08 is "00001000".
    EXPECT_EQ(s.steps[6].read_patterns, (std::vector<std::string>{"00001000"}));
    EXPECT_EQ(s.steps[6].line, 8);
    EXPECT_EQ(s.steps[7].kind, StepKind::Popup);
    EXPECT_EQ(s.steps[8].kind, StepKind::RunUntil);
}

TEST(ScenarioParser, ReadsEveryOtherKindOfStep) {
    // Two chip lines and one option line precede the steps, so the 19 lines give 16 steps. The
    // first line ends in \r\n to show that a carriage return before the line end does not become
    // part of the address.
    const std::string text =
        "chip A address 0x21\r\n"
        "chip B address 0x27 GENERATE_TPCLKOUT=1\n"
        "option continue-on-break\n"
        "set A.GP0 0xFF\n"
        "set B.GP1 none\n"
        "set B.GP0.2 none\n"
        "expect A.GP1 0b0101zz?x\n"
        "expect B.TP period 271.268 ns within 2ps\n"
        "expect log \"OLAT0 was # not a comment\"\n"
        "expect breaks 2\n"
        "i2c speed 400 kHz\n"
        "i2c 0x22 write 0x00 expect nack\n"
        "i2c B read 3\n"
        "raw A start\n"
        "raw A write 0x5A\n"
        "raw A read expect 0x00\n"
        "popup B\n"
        "note LEDs   now on\n"
        "wait 1.5 us\n";
    Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(parse(text, s, e)) << bench::describe(e, "s.scn");
    // An option is not a step: it sets a flag on the whole scenario. The log flag below is
    // likewise set on the scenario, though "expect log" is a step as well.
    EXPECT_TRUE(s.continue_on_break);
    EXPECT_TRUE(s.uses_log_expectations);
    ASSERT_EQ(s.steps.size(), 16u);
    EXPECT_EQ(s.steps[0].kind, StepKind::SetBus);
    // A chip is referred to by its index in the order of the chip lines, so A is 0 and B is 1.
    EXPECT_EQ(s.steps[0].chip, 0);
    EXPECT_EQ(s.steps[0].value, 0xFF);
    // none on a whole bus sets release, while none on a single pin, in the next step, is given as
    // a drive of None.
    EXPECT_TRUE(s.steps[1].release);
    EXPECT_EQ(s.steps[2].drive, bench::Drive::None);
    EXPECT_EQ(s.steps[3].pattern, "0101zz?x");
    // 271.268 ns is exactly 271268 ps. A fraction is accepted as long as the result is a whole
    // number of picoseconds; the error table has 0.1ps as the refused case.
    EXPECT_EQ(s.steps[4].time, 271268);
    EXPECT_EQ(s.steps[4].tolerance, 2);
    EXPECT_EQ(s.steps[5].text, "OLAT0 was # not a comment");
    EXPECT_EQ(s.steps[6].count, 2);
    EXPECT_EQ(s.steps[7].hertz, 400000);
    // A blank between number and unit is allowed, for a speed as for a time: "400 kHz" is read as
    // 400000 Hz.
    EXPECT_EQ(s.steps[8].chip, -1);
    // 0x22 is the address of neither chip, A being at 0x21 and B at 0x27, so the step has no chip
    // index and carries the raw address instead.
    EXPECT_EQ(s.steps[8].address, 0x22);
    EXPECT_TRUE(s.steps[8].expect_nack);
    // A read with a single number has only a count. No command byte is written first, so there is
    // one segment where "read 0x08 1" gives two.
    ASSERT_EQ(s.steps[9].segments.size(), 1u);
    EXPECT_EQ(s.steps[9].segments[0].read_count, 3);
    EXPECT_TRUE(s.steps[9].segments[0].bytes.empty());
    EXPECT_EQ(s.steps[10].raw, bench::RawKind::Start);
    EXPECT_EQ(s.steps[11].value, 0x5A);
    EXPECT_EQ(s.steps[12].read_patterns.size(), 1u);
    EXPECT_EQ(s.steps[13].chip, 1);
    // Runs of blanks between the words of a note shrink to one blank, because the text is made
    // from the words and not copied from the line.
    EXPECT_EQ(s.steps[14].text, "LEDs now on");
    EXPECT_EQ(s.steps[15].time, 1500000);
}

// One refused scenario: text is the complete file, line and column say where the error must point,
// and message_part has to occur somewhere in the message, so a row need not spell out the full
// wording.
struct ErrorCase {
    const char* text;
    int line;
    int column;
    const char* message_part;
};

class ScenarioErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole parse (serve's board files) and the check that the bench runs before it plays a
// scenario find each mistake alike.
TEST_P(ScenarioErrors, NameTheLineColumnAndWhatWasExpected) {
    const ErrorCase& c = GetParam();
    // The braced list compiles only while both functions have exactly the same signature, since
    // auto* must come out as one pointer type; a parameter added to one has to be added to the
    // other.
    for (auto* read : {&bench::parse_scenario, &bench::check_scenario}) {
        // Fresh for each of the two functions, so that the second cannot pass on the error left
        // behind by the first.
        Scenario s;
        bench::ParseError e;
        ASSERT_FALSE(read(c.text, "s.scn", s, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
        EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
        // rfind with position 0 can match only at the start, which makes this a prefix test: the
        // description must begin with file, line, column and the word "expected", for example
        // "s.scn:2:6: expected".
        EXPECT_EQ(bench::describe(e, "s.scn").rfind("s.scn:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": expected", 0), 0u)
            << bench::describe(e, "s.scn");
    }
}

#define CHIP "chip U1 address 0x20\n"

INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioErrors,
    ::testing::Values(
        ErrorCase{"", 1, 1, "at least one chip"},
        ErrorCase{"# only a comment\n", 1, 1, "at least one chip"},
        ErrorCase{CHIP "wait 20\n", 2, 6, "with its unit"},
        ErrorCase{CHIP "wait 20 minutes\n", 2, 6, "with its unit"},
        ErrorCase{CHIP "wait 0.1ps\n", 2, 6, "whole number of picoseconds"},
        ErrorCase{CHIP "wiat 20ms\n", 2, 1, "a step"},
        ErrorCase{CHIP "expect GP0.8 high\n", 2, 8, "a pin"},
        ErrorCase{CHIP "expect GP0.1 hgih\n", 2, 14, "a level"},
        ErrorCase{CHIP "expect GP0 0x100\n", 2, 12, "a byte"},
        ErrorCase{CHIP "expect GP0 0b0101zz\n", 2, 12, "eight levels"},
        ErrorCase{CHIP "expect GP0.1 high extra\n", 2, 19, "the end of the line"},
        ErrorCase{CHIP "set GP0.1 z\n", 2, 11, "high, low or none"},
        ErrorCase{CHIP "set GP0 256\n", 2, 9, "a byte"},
        ErrorCase{CHIP "i2c U2 write 0x00\n", 2, 5, "a chip name or an I2C address (U1)"},
        ErrorCase{CHIP "i2c U1 send 0x00\n", 2, 8, "write or read"},
        ErrorCase{CHIP "i2c U1 write 0x00 0x1FF\n", 2, 19, "a byte to write"},
        ErrorCase{CHIP "i2c U1 read 0x08 0\n", 2, 18, "1 to 4096"},
        ErrorCase{CHIP "i2c U1 read\n", 2, 12, "the number of bytes"},
        ErrorCase{CHIP "i2c U1 read 2 expect 0x00\n", 2, 26, "2 expected byte(s)"},
        ErrorCase{CHIP "i2c U1 write 0x00 expect 0x00\n", 2, 26, "nack"},
        ErrorCase{CHIP "i2c 0x80 write 0x00\n", 2, 5, "7-bit"},
        ErrorCase{CHIP "i2c speed 10MHz\n", 2, 11, "bus speed"},
        ErrorCase{CHIP "i2c speed 400000\n", 2, 11,
                  "expected a bus speed with its unit (Hz, kHz or MHz), such as 100kHz or 400kHz, found \"400000\""},
        ErrorCase{CHIP "at 2ms wait 1ms\n", 2, 8, "set, expect, popup, note, i2c or serial"},
        ErrorCase{CHIP "at 2ms i2c speed 400kHz\n", 2, 12, "a transaction after"},
        ErrorCase{CHIP "i2c U1 write IODIR9 0x00\n", 2, 14, "a register (GP0 GP1 OLAT0"},
        ErrorCase{CHIP "i2c U1 write 0x00 IODIR0\n", 2, 19, "a byte to write"},
        ErrorCase{CHIP "i2c U1 read IODIRX 2\n", 2, 13, "a command byte, a register"},
        ErrorCase{CHIP "i2c U1 read GP0\n", 2, 13, "the number of bytes"},
        ErrorCase{CHIP "i2c U1 read GP0 2 3\n", 2, 19, "restart, open"},
        ErrorCase{CHIP "i2c U1 write GP0 restart\n", 2, 25, "write or read after restart"},
        ErrorCase{CHIP "i2c U1 write GP0 restart send\n", 2, 26, "write or read after restart"},
        ErrorCase{CHIP "i2c U1 read 1 expect 0x00 restart read 2 expect 0x00\n", 2, 53, "2 expected byte(s)"},
        ErrorCase{CHIP "i2c U1 write GP0 open now\n", 2, 23, "the end of the line"},
        ErrorCase{CHIP "i2c U1 stop now\n", 2, 13, "the end of the line"},
        ErrorCase{CHIP "i2c U1 restart stop\n", 2, 16, "write or read"},
        ErrorCase{CHIP "expect register IODIR2 0x00\n", 2, 17, "a register (GP0"},
        ErrorCase{CHIP "expect register U9.IODIR0 0x00\n", 2, 17, "a chip's name before the dot"},
        ErrorCase{CHIP "expect register IODIR0\n", 2, 23, "a byte such as 0x5A"},
        ErrorCase{CHIP "expect register IODIR0 0x1FF\n", 2, 24, "a byte such as 0x5A"},
        ErrorCase{CHIP "expect register IODIR0 0xFF 0x00\n", 2, 29, "the end of the line"},
        ErrorCase{CHIP "chip U2 address 0x21\nexpect register IOCON0 0x00\n", 3, 17, "U1.IOCON0"},
        ErrorCase{"chip open address 0x20\n", 1, 6, "which steps use"},
        ErrorCase{CHIP "expect log OLAT0\n", 2, 12, "double quotes"},
        ErrorCase{CHIP "expect log \"open\n", 2, 12, "closing quote"},
        // The end of a line is just after its last word: before a comment, glued on or not.
        ErrorCase{CHIP "i2c U1 read\t# two\n", 2, 13, "the number of bytes"},
        ErrorCase{CHIP "wait#1ms\n", 2, 5, "with its unit"},
        ErrorCase{CHIP "expect log \"a # b\"c \"d\" x\n", 2, 21, "the end of the line"},
        ErrorCase{CHIP "raw U1 poke\n", 2, 8, "start, restart, stop"},
        ErrorCase{CHIP "option fast\n", 2, 8, "continue-on-break"},
        ErrorCase{CHIP "wait 1ms\nchip U2 address 0x21\n", 3, 1, "before the first step"},
        ErrorCase{"chip U1 address 0x28\n", 1, 17, "0x20 to 0x27"},
        ErrorCase{"chip U1 addr 0x20\n", 1, 9, "\"address\""},
        ErrorCase{"chip GP0 address 0x20\n", 1, 6, "pin or bus name"},
        ErrorCase{"chip wait address 0x20\n", 1, 6, "which steps use"},
        ErrorCase{CHIP "chip U1 address 0x21\n", 2, 6, "placed on line 1"},
        ErrorCase{CHIP "chip U2 address 0x20\n", 2, 17, "taken by U1"},
        ErrorCase{"chip U1 address 0x20 TRACE\n", 1, 22, "a property"},
        ErrorCase{"chip U1 address 0x20 TRACE=\n", 1, 28, "a value"},
        ErrorCase{"chip U1 address 0x20 TRACE=2 TRACE=3\n", 1, 30, "given twice"},
        ErrorCase{"chip U1 address 0x20 start\n", 1, 27, "the time at which the chip starts"},
        ErrorCase{"chip U1 address 0x20 start 5\n", 1, 28, "with its unit"},
        ErrorCase{"chip U1 address 0x20 TRACE=2 start 1ms\n", 1, 30, "start TIME after the address"},
        ErrorCase{CHIP "chip U2 address 0x21\nexpect GP0.1 high\n", 3, 8, "U1.GP0.1"},
        ErrorCase{CHIP "popup U9\n", 2, 7, "a chip name"},
        // A binary byte on a bus is eight levels: any other count is an error that names it.
        ErrorCase{CHIP "expect GP1 0b0000000\n", 2, 12, "eight levels after 0b, one for each pin of the bus (bit 7 first), found 7 in \"0b0000000\""},
        ErrorCase{CHIP "expect GP1 0b000000001\n", 2, 12, "found 9 in"},
        ErrorCase{CHIP "set GP0 0b1\n", 2, 9, "found 1 in \"0b1\""},
        ErrorCase{CHIP "expect register GP0 0b0\n", 2, 21, "found 1 in"},
        ErrorCase{CHIP "i2c U1 read GP0 1 expect 0b1111\n", 2, 26, "found 4 in"},
        ErrorCase{CHIP "wait until GP0 0b\n", 2, 16, "found 0 in"},
        // repeat ... end
        ErrorCase{CHIP "repeat 3\nwait 1ms\n", 2, 1, "an end for this repeat before the end of the file"},
        ErrorCase{CHIP "repeat 2\nrepeat 3\nwait 1ms\nend\n", 2, 1, "an end for this repeat"},
        ErrorCase{CHIP "wait 1ms\nend\n", 3, 1, "none is open here"},
        ErrorCase{CHIP "repeat 0\nend\n", 2, 8, "the number of rounds (1 to 1000000000)"},
        ErrorCase{CHIP "repeat\nend\n", 2, 7, "the number of rounds"},
        ErrorCase{CHIP "repeat 3 times\nend\n", 2, 10, "the end of the line"},
        ErrorCase{CHIP "repeat 2\nend now\n", 3, 5, "the end of the line"},
        ErrorCase{CHIP "repeat 100000\nrepeat 100000\nend\nend\n", 3, 1, "at most 1000000000 rounds in all, found 10000000000"},
        ErrorCase{CHIP "repeat 2\nat 5ms set GP0.0 low\nend\n", 3, 1, "\"at +TIME\" inside repeat: an at step there runs in every round, TIME after the round's start (the repeat of line 2)"},
        ErrorCase{CHIP "at +5ms set GP0.0 low\n", 2, 1, "a time without +"},
        ErrorCase{CHIP "repeat 2\nat +5 set GP0.0 low\nend\n", 3, 5, "with its unit"},
        ErrorCase{CHIP "repeat 1000000\nwait 10s\nend\n", 4, 1, "the 1000000 rounds of the repeat of line 2 end at 0 s + 1000000 x 10 s or later"},
        ErrorCase{CHIP "repeat 2\nchip U2 address 0x21\nend\n", 3, 1, "before the first step"},
        // wait until CONDITION [within TIME]
        ErrorCase{CHIP "wait until\n", 2, 11, "a pin such as GP0.3"},
        ErrorCase{CHIP "wait until INT\n", 2, 15, "a level"},
        ErrorCase{CHIP "wait until INT sideways\n", 2, 16, "a level"},
        ErrorCase{CHIP "wait until GP1 0x100\n", 2, 16, "a byte such as 0x5A"},
        ErrorCase{CHIP "wait until register IODIR9 0x00\n", 2, 21, "a register (GP0"},
        ErrorCase{CHIP "wait until INT low within\n", 2, 26, "how long to wait at most"},
        ErrorCase{CHIP "wait until INT low within 20\n", 2, 27, "with its unit"},
        ErrorCase{CHIP "wait until INT low after 20ms\n", 2, 20, "the end of the line"},
        ErrorCase{CHIP "at 1ms wait until INT low\n", 2, 8, "set, expect, popup, note, i2c or serial"}));

// Register names go wherever a command byte goes, and stand for the register's index.
TEST(ScenarioParser, RegisterNamesAreTheirIndices) {
    // Runs over the register table itself, so a register added there is tried here without a
    // change to the test. Each name is used in the four places that accept one: i2c write, i2c
    // read, raw write and expect register.
    for (const mcp23016::RegisterEntry& entry : mcp23016::register_table) {
        const std::string name = entry.name;
        Scenario s;
        bench::ParseError e;
        // Neighbouring literals join before + is applied, so CHIP needs no plus of its own, and
        // each later + has the std::string name or a result built from it on its left.
        ASSERT_TRUE(parse(CHIP "i2c U1 write " + name + " 0x00\n"
                            "i2c U1 read " + name + " 2\n"
                            "raw U1 write " + name + "\n"
                            "expect register U1." + name + " 0b0000000?\n",
                          s, e))
            << bench::describe(e, "s.scn");
        ASSERT_EQ(s.steps.size(), 4u);
        EXPECT_EQ(s.steps[0].segments[0].bytes, (std::vector<std::uint8_t>{entry.index, 0x00})) << name;
        EXPECT_EQ(s.steps[1].segments[0].bytes, (std::vector<std::uint8_t>{entry.index})) << name;
        EXPECT_EQ(s.steps[2].value, entry.index) << name;
        EXPECT_EQ(s.steps[3].kind, StepKind::ExpectRegister);
        // For a register expectation, value holds the register's index and not the expected byte;
        // what the register should contain is in pattern.
        EXPECT_EQ(s.steps[3].value, entry.index) << name;
        EXPECT_EQ(s.steps[3].pattern, "0000000?");
    }
}

TEST(ScenarioParser, TransactionShapes) {
    Scenario s;
    bench::ParseError e;
    // The steps cover an address with no bytes after it, a transaction left open, a scheduled one
    // that carries on from an open one and stays open, a bare stop, and a read that should not be
    // acknowledged.
    ASSERT_TRUE(parse(CHIP
                      "i2c U1 write\n"
                      "i2c U1 write IODIR0 0x00 restart read 2 expect 0x00 0b???????? restart write OLAT0 0x55 open\n"
                      "at 5ms i2c U1 restart read GP0 1 restart read 1 expect 0b1111???? open\n"
                      "i2c U1 stop\n"
                      "i2c 0x27 read 1 expect nack\n",
                      s, e))
        << bench::describe(e, "s.scn");
    ASSERT_EQ(s.steps.size(), 5u);
    const bench::Step& probe = s.steps[0];
    ASSERT_EQ(probe.segments.size(), 1u);
    EXPECT_TRUE(probe.segments[0].bytes.empty());
    EXPECT_FALSE(probe.leaves_open);

    const bench::Step& open = s.steps[1];
    // Each restart begins a new segment: two bytes written, two read, two written. The register
    // names turn into their indices, 0x06 for IODIR0 and 0x02 for OLAT0.
    ASSERT_EQ(open.segments.size(), 3u);
    EXPECT_EQ(open.segments[0].bytes, (std::vector<std::uint8_t>{0x06, 0x00}));
    EXPECT_TRUE(open.segments[1].read);
    EXPECT_EQ(open.segments[1].read_count, 2);
    EXPECT_EQ(open.segments[2].bytes, (std::vector<std::uint8_t>{0x02, 0x55}));
    // continues means that the step picks up a transaction left open earlier, and leaves_open that
    // it ends without a stop. This step begins with a plain write and ends in open, so only the
    // second holds.
    EXPECT_FALSE(open.continues);
    EXPECT_TRUE(open.leaves_open);
    EXPECT_EQ(open.read_patterns, (std::vector<std::string>{"00000000", "????????"}));

    const bench::Step& carried = s.steps[2];
    EXPECT_TRUE(carried.scheduled);
    EXPECT_EQ(carried.at, 5000000000);
    EXPECT_TRUE(carried.continues);
    EXPECT_TRUE(carried.leaves_open);
    ASSERT_EQ(carried.segments.size(), 3u);  // GP0 written, one read, one more read
    EXPECT_EQ(carried.segments[0].bytes, (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(carried.read_patterns, (std::vector<std::string>{"????????", "1111????"}));

    EXPECT_TRUE(s.steps[3].continues);
    // A bare stop transfers nothing: it has no segments, and together continues and a false
    // leaves_open say that it closes the open transaction.
    EXPECT_TRUE(s.steps[3].segments.empty());
    EXPECT_FALSE(s.steps[3].leaves_open);
    EXPECT_TRUE(s.steps[4].expect_nack);
    EXPECT_EQ(s.steps[4].chip, -1);
}

TEST(ScenarioParser, ChipMayStartLaterThanTimeZero) {
    Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(parse("chip U1 address 0x20 start 1.5ms TRACE=2\nchip U2 address 0x21\nwait 2ms\n", s, e))
        << bench::describe(e, "s.scn");
    EXPECT_EQ(s.chips[0].start, 1500000000);
    // "start 1.5ms" stands between the address and the properties and is not counted as one of
    // them, so TRACE is the only property. A chip line without start gets time 0.
    EXPECT_EQ(s.chips[0].properties.size(), 1u);
    EXPECT_EQ(s.chips[1].start, 0);
}

TEST(ScenarioParser, CommentsAndBlankLinesAreSkippedButCounted) {
    Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(parse("# header\n\n" CHIP "   \n\twait 1ms # idle\n", s, e)) << e.message;
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].line, 5);
    EXPECT_EQ(s.steps[0].source, "wait 1ms");
}

// A transaction takes at most 4096 bytes, written in one part or several.
TEST(ScenarioParser, AtMost4096BytesInOneTransaction) {
    // Builds a write of count bytes in all, the command byte 0x02 included, so count - 1 numbers
    // follow it. The byte at index i, from 1 on, is i % 256, which lets a caller check any
    // position.
    auto write_of = [](std::size_t count) {
        std::string line = "i2c U1 write 0x02";
        for (std::size_t i = 1; i < count; ++i) line += " " + std::to_string(i % 256);
        return line;
    };
    for (auto* read : {&bench::parse_scenario, &bench::check_scenario}) {
        Scenario s;
        bench::ParseError e;
        // The first 18 characters, "i2c U1 write 0x02 ", are cut off, so write_of(96).substr(18)
        // leaves 95 numbers; with the 0x00 before them the second part has 96 bytes, and 4000 + 96
        // is exactly 4096. Two full transactions in one scenario also show that the limit holds
        // for each one and not for their sum.
        ASSERT_TRUE(read(CHIP + write_of(4096) + "\n" + write_of(4000) + " restart write 0x00 " + write_of(96).substr(18) +
                             "\n",
                         "s.scn", s, e))
            << e.message;
        EXPECT_FALSE(read(CHIP + write_of(4097) + "\n", "s.scn", s, e));
        EXPECT_EQ(e.line, 2);
        EXPECT_NE(e.message.find("at most 4096 bytes"), std::string::npos) << e.message;
        // One byte more in the second part, 4000 + 97 = 4097, is refused although neither part is
        // over the limit alone: the bytes are added up across the restart.
        EXPECT_FALSE(read(CHIP + write_of(4000) + " restart write 0x00 " + write_of(97).substr(18) + "\n", "s.scn", s, e));
        EXPECT_NE(e.message.find("at most 4096 bytes"), std::string::npos) << e.message;
    }
    Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(bench::parse_scenario(CHIP + write_of(4096) + "\n", "s.scn", s, e));
    ASSERT_EQ(s.steps.size(), 1u);
    ASSERT_EQ(s.steps[0].segments.size(), 1u);
    ASSERT_EQ(s.steps[0].segments[0].bytes.size(), 4096u);
    EXPECT_EQ(s.steps[0].segments[0].bytes[0], 0x02);
    // 4095 % 256 is 255: the last byte arrived in its place and none was dropped on the way.
    EXPECT_EQ(s.steps[0].segments[0].bytes[4095], 4095 % 256);
}

// A quoted part keeps its blanks and '#', a backslash in it takes the next character as it is,
// and plain parts glued to quoted ones belong to the same word.
TEST(ScenarioParser, QuotedPartsKeepBlanksAndHashes) {
    Scenario s;
    bench::ParseError e;
    // Without the C++ escapes the word reads "a # b"c\d"\"e": a quoted part, a plain part and
    // another quoted part. The backslash in the plain part is an ordinary character and stays,
    // while the one inside quotes gives way to the quote after it.
    ASSERT_TRUE(parse(CHIP "expect log \"a # b\"c\\d\"\\\"e\"  # said\nnote  two\twords #\n", s, e)) << e.message;
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].text, "a # bc\\d\"e");
    // The source is put together again from the finished word: the three glued parts appear inside
    // one pair of quotes, and the inner quote is shown without a backslash.
    EXPECT_EQ(s.steps[0].source, "expect log \"a # bc\\d\"e\"");
    EXPECT_EQ(s.steps[1].text, "two words");
    EXPECT_EQ(s.steps[1].source, "note two words");
}

}  // namespace

namespace {

// A long scenario is checked whole, then read again step by step as the run reaches each:
// the two readings must agree on every step.
TEST(ScenarioReread, ReadsTheSameSequenceAsTheWholeParse) {
    // Mixes what could make the two readings drift apart: a byte-order mark, a \r\n ending, an
    // empty line, a comment, and at steps between the others. An error in counting any of these
    // lines would show in step.line below.
    const std::string text =
        "\xEF\xBB\xBF# a byte-order mark, skipped\n"
        "chip U1 address 0x20\n"
        "chip U2 address 0x21 start 1ms\n"
        "set U1.GP0 0xFF\n"
        "at 2ms set U2.GP1.3 low\n"
        "i2c U1 write 0x06 0x00\r\n"
        "\n"
        "wait 1ms   # comment\n"
        "expect U1.INT high\n"
        "at 3ms expect U2.INT high\n"
        "i2c 0x24 read 0x00 2 expect 0x00 0b0000????\n"
        "at 5ms i2c U2 write OLAT0 0x01\n"
        "i2c U1 write OLAT0 0x01 0x02 open\n"
        "i2c U1 restart read 1\n"
        "note the end\n";
    Scenario whole;
    Scenario checked;
    bench::ParseError e;
    ASSERT_TRUE(bench::parse_scenario(text, "s.scn", whole, e)) << bench::describe(e, "s.scn");
    ASSERT_TRUE(bench::check_scenario(text, "s.scn", checked, e)) << bench::describe(e, "s.scn");
    EXPECT_EQ(checked.chips.size(), 2u);
    EXPECT_EQ(checked.checks, whole.checks);
    EXPECT_EQ(whole.checks, 7u);  // each i2c step, the expect and the at expect
    // Pointers into whole.steps, so whole must not be changed from here on. Three steps are
    // scheduled and eight belong to the sequence.
    std::vector<const bench::Step*> scheduled;
    std::vector<const bench::Step*> sequence;
    for (const bench::Step& step : whole.steps) (step.scheduled ? scheduled : sequence).push_back(&step);
    // check_scenario keeps only the scheduled steps, in the order of the text; those of the
    // sequence are checked but not stored, and the StepReader supplies them later.
    ASSERT_EQ(checked.steps.size(), scheduled.size());
    for (std::size_t i = 0; i < scheduled.size(); ++i) EXPECT_EQ(checked.steps[i].source, scheduled[i]->source);

    bench::StepReader reader(text, checked);
    // The same Step is passed to each call of next, so the comparisons also show that segments and
    // patterns of one step do not linger in the one after it.
    bench::Step step;
    for (const bench::Step* expected : sequence) {
        // The expected steps leave out the at lines, so next has to pass over those and go
        // straight to the following step of the sequence.
        ASSERT_TRUE(reader.next(step)) << "ended before line " << expected->line;
        EXPECT_EQ(step.line, expected->line);
        EXPECT_EQ(step.column, expected->column);
        EXPECT_EQ(step.kind, expected->kind);
        EXPECT_EQ(step.source, expected->source);
        EXPECT_EQ(step.chip, expected->chip);
        EXPECT_EQ(step.time, expected->time);
        ASSERT_EQ(step.segments.size(), expected->segments.size());
        for (std::size_t i = 0; i < step.segments.size(); ++i) {
            EXPECT_EQ(step.segments[i].bytes, expected->segments[i].bytes);
            EXPECT_EQ(step.segments[i].read_count, expected->segments[i].read_count);
        }
        EXPECT_EQ(step.read_patterns, expected->read_patterns);
    }
    // The note was the last step, so a further call finds nothing and returns false, which is how
    // a caller learns that the sequence is over.
    EXPECT_FALSE(reader.next(step));
}

// Waits that add up past the range are refused where the sum passes it, as far as the
// parser can tell (a run moves the earliest time on; a scheduled step does not).
TEST(ScenarioParser, WaitsThatAddUpPastTheRangeAreRefused) {
    struct Case {
        const char* text;
        int line;  // 0: accepted
    };
    // The limit itself is excluded: 4000000 + 4999999 = 8999999 s passes, 4000000 + 5000000 =
    // 9000000 s does not. A run names a point in time and not a length: in the last case "run
    // 8999999s" after one second leads to 8999999 s, not 9000000 s, and the wait after it ends one
    // picosecond short of the limit. The note at 8999999 s leaves the sum alone, so the wait of
    // the same length still fits.
    const Case cases[] = {
        {"chip U1 address 0x20\nwait 4000000s\nwait 4999999s\n", 0},
        {"chip U1 address 0x20\nwait 4000000s\nwait 5000000s\n", 3},
        {"chip U1 address 0x20\nrun 8000000s\nwait 999999s\nwait 1s\n", 4},
        {"chip U1 address 0x20\nat 8999999s note late\nwait 8999999s\n", 0},
        {"chip U1 address 0x20\nwait 1s\nrun 8999999s\nwait 0.999999999999s\n", 0},
    };
    for (const Case& c : cases) {
        Scenario s;
        bench::ParseError e;
        const bool ok = parse(c.text, s, e);
        EXPECT_EQ(ok, c.line == 0) << c.text;
        if (!ok) {
            EXPECT_EQ(e.line, c.line) << c.text;
            // Column 6 is where the time after "wait " starts, so the error points at the duration
            // that takes the sum to the limit and not at the step's first word.
            EXPECT_EQ(e.column, 6) << c.text;
            EXPECT_EQ(e.message.rfind("expected waits that end before 9,000,000 s", 0), 0u) << e.message;
        }
    }
}

}  // namespace
