// repeat blocks and wait until as the parser and the step reader take them: the reader gives
// the steps in the order in which they run, round after round, the same from the text as
// from the whole parse, with each round's place in the messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/scenario/scenario.h"

namespace {

using bench::Scenario;
using bench::Step;
using bench::StepKind;

// Each step the reader gives as "line kind [round]", with "@" and the offset for at steps.
std::vector<std::string> run_order(bench::StepReader& reader) {
    std::vector<std::string> order;
    Step step;
    while (reader.next(step)) {
        std::string one = std::to_string(step.line) + " " + step.source;
        if (step.scheduled) one += " @" + std::to_string(step.at) + (step.relative ? "+" : "");
        if (!step.round.empty()) one += " [" + step.round.text() + "] depth " + std::to_string(step.depth);
        order.push_back(one);
    }
    return order;
}

const std::string nested =
    "chip U1 address 0x20\n"       // 1
    "at 1ms note outside\n"        // 2: an absolute at step, kept in the scenario's steps
    "repeat 2\n"                   // 3
    "  expect INT high\n"          // 4
    "  repeat 2\n"                 // 5
    "    wait 1ms\n"               // 6
    "    at +5ps note inner\n"     // 7
    "  end\n"                      // 8
    "  at +7ps note outer\n"       // 9
    "end\n"                        // 10
    "run 10ms\n";                  // 11

const std::vector<std::string> nested_order = {
    "3 repeat 2 [round 1 of 2] depth 1",
    "9 note outer @7+ [round 1 of 2] depth 1",
    "4 expect INT high [round 1 of 2] depth 1",
    "5 repeat 2 [round 1 of 2, round 1 of 2] depth 2",
    "7 note inner @5+ [round 1 of 2, round 1 of 2] depth 2",
    "6 wait 1ms [round 1 of 2, round 1 of 2] depth 2",
    "5 repeat 2 [round 1 of 2, round 2 of 2] depth 2",
    "7 note inner @5+ [round 1 of 2, round 2 of 2] depth 2",
    "6 wait 1ms [round 1 of 2, round 2 of 2] depth 2",
    "3 repeat 2 [round 2 of 2] depth 1",
    "9 note outer @7+ [round 2 of 2] depth 1",
    "4 expect INT high [round 2 of 2] depth 1",
    "5 repeat 2 [round 2 of 2, round 1 of 2] depth 2",
    "7 note inner @5+ [round 2 of 2, round 1 of 2] depth 2",
    "6 wait 1ms [round 2 of 2, round 1 of 2] depth 2",
    "5 repeat 2 [round 2 of 2, round 2 of 2] depth 2",
    "7 note inner @5+ [round 2 of 2, round 2 of 2] depth 2",
    "6 wait 1ms [round 2 of 2, round 2 of 2] depth 2",
    "11 run 10ms",
};

TEST(ScenarioRepeat, TheReaderGivesTheRoundsInTurnWithTheirAtStepsFirst) {
    Scenario checked;
    bench::ParseError error;
    ASSERT_TRUE(bench::check_scenario(nested, "s.scn", checked, error)) << bench::describe(error, "s.scn");
    // Only the absolute at step is kept; the rest is read again from the text.
    ASSERT_EQ(checked.steps.size(), 1u);
    EXPECT_EQ(checked.steps[0].line, 2);
    // expect INT high runs once in each of the two rounds.
    EXPECT_EQ(checked.checks, 2u);
    bench::StepReader from_text(nested, checked);
    EXPECT_EQ(run_order(from_text), nested_order);

    Scenario whole;
    ASSERT_TRUE(bench::parse_scenario(nested, "s.scn", whole, error)) << bench::describe(error, "s.scn");
    bench::StepReader from_steps(whole);
    EXPECT_EQ(run_order(from_steps), nested_order);
}

TEST(ScenarioRepeat, MessagesNameTheLineAndTheRound) {
    Scenario checked;
    bench::ParseError error;
    ASSERT_TRUE(bench::check_scenario(nested, "blink.scn", checked, error));
    bench::StepReader reader(nested, checked);
    Step step;
    std::vector<std::string> places;
    while (reader.next(step)) {
        if (step.kind == StepKind::Wait) places.push_back(bench::step_place("blink.scn", step));
    }
    EXPECT_EQ(places, (std::vector<std::string>{
                          "blink.scn:6 (round 1 of 2, round 1 of 2)", "blink.scn:6 (round 1 of 2, round 2 of 2)",
                          "blink.scn:6 (round 2 of 2, round 1 of 2)", "blink.scn:6 (round 2 of 2, round 2 of 2)"}));
    Step outside;
    outside.line = 4;
    EXPECT_EQ(bench::step_place("blink.scn", outside), "blink.scn:4");
}

// A round reads its block again from the text, however long the block: the reader holds one
// entry per block around the step, never the block's steps.
TEST(ScenarioRepeat, ManyRoundsOfALongBlock) {
    std::string text = "chip U1 address 0x20\nrepeat 1000\n";
    for (int i = 0; i < 200; ++i) text += "expect INT high\n";
    text += "end\n";
    Scenario checked;
    bench::ParseError error;
    ASSERT_TRUE(bench::check_scenario(text, "s.scn", checked, error));
    EXPECT_EQ(checked.checks, 200000u);
    EXPECT_TRUE(checked.steps.empty());
    bench::StepReader reader(text, checked);
    Step step;
    std::uint64_t expects = 0;
    std::uint64_t rounds = 0;
    std::string last_round;
    while (reader.next(step)) {
        if (step.kind == StepKind::ExpectLevel) ++expects;
        if (step.kind == StepKind::Repeat) ++rounds;
        last_round = step.round.text();
    }
    EXPECT_EQ(expects, 200000u);
    EXPECT_EQ(rounds, 1000u);
    EXPECT_EQ(last_round, "round 1000 of 1000");
}

// Blocks nested 100,000 deep, each with an at step of its own and a step after its inner
// block: each round reads its own at step alone, not its whole block again, and a step's
// rounds are shared with its block's rather than written out for it, so that the depth costs
// time in proportion (a reading that went through a block for each round would take hours:
// the test's time limit stops it). Both readers give every step with its rounds.
TEST(ScenarioRepeat, BlocksNestedAHundredThousandDeep) {
    constexpr int depth = 100000;
    std::string text = "chip U1 address 0x20\n";
    for (int i = 0; i < depth; ++i) text += "repeat 1\nat +1ps note own\n";
    text += "expect INT high\n";
    for (int i = 0; i < depth; ++i) text += "end\nwait 1ps\n";
    Scenario checked;
    Scenario whole;
    bench::ParseError error;
    ASSERT_TRUE(bench::check_scenario(text, "s.scn", checked, error)) << bench::describe(error, "s.scn");
    ASSERT_TRUE(bench::parse_scenario(text, "s.scn", whole, error)) << bench::describe(error, "s.scn");
    bench::StepReader from_text(text, checked);
    bench::StepReader from_steps(whole);
    Step step;
    Step expected;
    int repeats = 0;
    int at_steps = 0;
    int waits = 0;
    while (from_steps.next(expected)) {
        ASSERT_TRUE(from_text.next(step)) << "ended before line " << expected.line;
        ASSERT_EQ(step.line, expected.line);
        ASSERT_EQ(step.depth, expected.depth);
        // The rounds of the outermost blocks, and of the innermost below: comparing every
        // step's would take as long as writing each out.
        if (step.depth < 3) {
            ASSERT_TRUE(step.round == expected.round) << step.line;
        }
        if (step.kind == StepKind::Repeat) ++repeats;
        if (step.scheduled) {
            // A block's own at step comes right after its round begins.
            EXPECT_EQ(step.line, 2 * step.depth + 1);
            ++at_steps;
        }
        if (step.kind == StepKind::ExpectLevel) {
            EXPECT_EQ(step.depth, depth);
            const std::string rounds = step.round.text();
            EXPECT_EQ(rounds.size(), depth * std::string("round 1 of 1, ").size() - 2);
            EXPECT_EQ(rounds.rfind("round 1 of 1, round 1 of 1", 0), 0u);
            EXPECT_EQ(rounds, expected.round.text());
        }
        if (step.kind == StepKind::Wait) ++waits;
    }
    EXPECT_FALSE(from_text.next(step));
    EXPECT_EQ(repeats, depth);
    EXPECT_EQ(at_steps, depth);
    // The waits after each end but the last are inside the blocks around them.
    EXPECT_EQ(waits, depth);
}

TEST(ScenarioRepeat, WaitsInRoundsCountTowardsTheTimeRange) {
    Scenario s;
    bench::ParseError error;
    // 900,000 rounds of 10 s end just at 9,000,000 s: refused at the next wait.
    EXPECT_FALSE(bench::check_scenario("chip U1 address 0x20\nrepeat 899999\nwait 10s\nend\nwait 10s\n", "s.scn", s, error));
    EXPECT_EQ(error.line, 5);
    EXPECT_TRUE(bench::check_scenario("chip U1 address 0x20\nrepeat 899999\nwait 10s\nend\nwait 9s\n", "s.scn", s, error))
        << bench::describe(error, "s.scn");
    // A run inside a block moves the earliest time only once; its rounds find it past.
    EXPECT_TRUE(bench::check_scenario("chip U1 address 0x20\nrepeat 1000\nrun 8000000s\nend\nwait 900000s\n", "s.scn", s, error))
        << bench::describe(error, "s.scn");
}

struct UntilCase {
    const char* line;
    bench::UntilKind until;
    const char* signal;
    const char* pattern;
    std::int64_t limit;
};

class WaitUntilSteps : public ::testing::TestWithParam<UntilCase> {};

TEST_P(WaitUntilSteps, ReadTheConditionAndTheLimit) {
    const UntilCase& c = GetParam();
    Scenario s;
    bench::ParseError error;
    ASSERT_TRUE(bench::parse_scenario(std::string("chip U1 address 0x20\n") + c.line + "\n", "s.scn", s, error))
        << bench::describe(error, "s.scn");
    ASSERT_EQ(s.steps.size(), 1u);
    const Step& step = s.steps[0];
    EXPECT_EQ(step.kind, StepKind::WaitUntil);
    EXPECT_EQ(step.until, c.until);
    EXPECT_EQ(step.signal, c.signal);
    EXPECT_EQ(step.pattern, c.pattern);
    EXPECT_EQ(step.time, c.limit);
    EXPECT_EQ(step.chip, 0);
    EXPECT_EQ(step.source, c.line);
    EXPECT_EQ(s.checks, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitUntilSteps,
    ::testing::Values(
        UntilCase{"wait until U1.INT low within 20ms", bench::UntilKind::Level, "INT", "0", 20000000000},
        UntilCase{"wait until INT 1", bench::UntilKind::Level, "INT", "1", 1000000000000},
        UntilCase{"wait until GP0.3 z within 1 us", bench::UntilKind::Level, "GP0.3", "z", 1000000},
        UntilCase{"wait until GP1 0b????0001", bench::UntilKind::Bus, "GP1", "????0001", 1000000000000},
        UntilCase{"wait until GP0 0x5A within 0ps", bench::UntilKind::Bus, "GP0", "01011010", 0},
        UntilCase{"wait until register U1.INTCAP0 0xFE within 40ms", bench::UntilKind::Register, "", "11111110", 40000000000},
        UntilCase{"wait until register IOCON0 0b???????1", bench::UntilKind::Register, "", "???????1", 1000000000000}));

// 1 and 0 are high and low alike for set, expect and wait until.
TEST(ScenarioLevels, OneAndZeroAreHighAndLow) {
    Scenario s;
    bench::ParseError error;
    ASSERT_TRUE(bench::parse_scenario("chip U1 address 0x20\nset GP0.3 1\nset GP0.3 0\nexpect GP0.3 1\nexpect GP0.3 0\n"
                                      "set GP0.3 high\nset GP0.3 low\nexpect GP0.3 high\nexpect GP0.3 low\n",
                                      "s.scn", s, error));
    ASSERT_EQ(s.steps.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.steps[i].drive, s.steps[i + 4].drive) << i;
        EXPECT_EQ(s.steps[i].pattern, s.steps[i + 4].pattern) << i;
    }
    EXPECT_EQ(s.steps[0].drive, bench::Drive::High);
    EXPECT_EQ(s.steps[2].pattern, "1");
    EXPECT_EQ(s.steps[3].pattern, "0");
}

}  // namespace

namespace {

// Everything a step says, for comparing two readings of a scenario.
std::string everything(const Step& s) {
    std::string text = std::to_string(s.line) + ":" + std::to_string(s.column) + " kind " +
                       std::to_string(static_cast<int>(s.kind)) + " \"" + s.source + "\" chip " + std::to_string(s.chip) +
                       " address " + std::to_string(s.address) + " at " + std::to_string(s.at) +
                       (s.scheduled ? " scheduled" : "") + (s.relative ? " relative" : "") + " [" + s.round.text() + "] depth " +
                       std::to_string(s.depth) + (s.continues ? " continues" : "") + (s.leaves_open ? " open" : "") +
                       (s.expect_nack ? " nack" : "") + " time " + std::to_string(s.time) + " count " +
                       std::to_string(s.count) + " value " + std::to_string(s.value) + " pattern " + s.pattern + " text " +
                       s.text + " signal " + s.signal;
    for (const bench::I2cSegment& segment : s.segments) {
        text += segment.read ? " | read " + std::to_string(segment.read_count) : " | write";
        for (std::uint8_t byte : segment.bytes) text += " " + std::to_string(byte);
        if (segment.length_first) text += " length-first";
        if (segment.readdressed) text += " to " + std::to_string(segment.address);
    }
    for (const std::string& pattern : s.read_patterns) text += " expect " + pattern;
    return text;
}

std::vector<std::string> sequence_of(bench::StepReader& reader) {
    std::vector<std::string> steps;
    Step step;
    while (reader.next(step)) steps.push_back(everything(step));
    return steps;
}

// The check keeps plain writes in a few bytes, and the reader takes them without reading
// their lines again: the sequence must be the same, step for step and field for field, as
// from the whole parse, in and out of repeat blocks, beside the writes it reads again.
void expect_same_sequence(const std::string& text, std::size_t checked_writes) {
    Scenario checked;
    Scenario whole;
    bench::ParseError error;
    ASSERT_TRUE(bench::check_scenario(text, "s.scn", checked, error)) << bench::describe(error, "s.scn");
    ASSERT_TRUE(bench::parse_scenario(text, "s.scn", whole, error)) << bench::describe(error, "s.scn");
    EXPECT_EQ(checked.checked_writes.size(), checked_writes);
    bench::StepReader from_text(text, checked);
    bench::StepReader from_steps(whole);
    const std::vector<std::string> read = sequence_of(from_text);
    const std::vector<std::string> parsed = sequence_of(from_steps);
    ASSERT_EQ(read.size(), parsed.size());
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], parsed[i]) << "step " << i;
}

TEST(ScenarioReread, CheckedWritesReadAsTheirLines) {
    const std::string text =
        "\xEF\xBB\xBF"
        "chip U1 address 0x20\n"
        "chip U2 address 0x21\n"
        "i2c U1 write 0x02 0x01\n"                  // kept
        "i2c 0x21 write OLAT1 0x02   # a comment\n"  // kept: the address of U2, a register's name
        "\n"
        "i2c 0x25 write 0x00\r\n"                   // kept: nobody at the address
        "i2c U1 write 0x02 0x01 0x02 0x03 0x04\n"   // five bytes: read again
        "i2c U1 write\t0x02 0x05\n"                 // a tab in its source: read again
        "  i2c  U1 write 0x02 0x06\n"               // two blanks: read again
        "repeat 3\n"
        "  i2c U2 write 0x06 0x00\n"                // kept
        "  at +1us i2c U1 write 0x02 0x07\n"
        "  repeat 2\n"
        "    i2c U1 write IODIR0 0x00 0x00  \n"     // kept
        "    wait 1us\n"
        "  end\n"
        "end\n"
        "i2c U1 write 0x02 0x08 open\n"
        "i2c U1 restart write 0x02 0x09\n"
        "i2c 0x26 write 0x00 expect nack\n"
        "i2c U1 read 0x00 1 expect 0x00\n"
        "i2c U1 write 0x02 0x0A#glued\n";           // kept
    expect_same_sequence(text, 6);
}

// Past its room the check keeps no more writes; the rest are read again, and a block across
// the border takes its rounds from both.
TEST(ScenarioReread, WritesPastTheRoomAreReadAgain) {
    std::string text = "chip U1 address 0x20\n";
    const std::size_t before = bench::max_checked_writes - 10;
    for (std::size_t i = 0; i < before; ++i) text += "i2c U1 write 0x02 " + std::to_string(i % 256) + "\n";
    text += "repeat 2\n";
    for (int i = 0; i < 20; ++i) text += "i2c U1 write 0x03 " + std::to_string(i) + "\n";
    text += "end\n";
    for (int i = 0; i < 100; ++i) text += "i2c U1 write 0x02 0x" + std::to_string(i % 10) + "\n";
    expect_same_sequence(text, bench::max_checked_writes);
}

}  // namespace
