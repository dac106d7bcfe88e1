/*
 * Checks the bench's formatter and its small text helpers by comparing whole output strings. Int
 * conversions are run through snprintf at test time, while binary output, null strings and odd
 * formats are compared with literals, since the C library gives no dependable answer there.
 * Several tests put a second conversion after an unusual one, which shows whether the argument
 * list is still in step. The last table covers the escaping of raw bytes for messages.
 */
#include "bench/output/text_format.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

using bench::format_text;

// The C library is the reference for the conversions both understand: the bench's own
// formatter must agree with it, so that a chip's trace reads as it would anywhere.
struct IntCase {
    const char* format;
    int value;
};

class AgreesWithPrintf : public ::testing::TestWithParam<IntCase> {};

TEST_P(AgreesWithPrintf, ForIntConversions) {
    const IntCase& c = GetParam();
    // Far longer than any output in the table, so snprintf never cuts the reference text short.
    char expected[256];
    std::snprintf(expected, sizeof expected, c.format, c.value);
    EXPECT_EQ(format_text(c.format, c.value), expected) << c.format << " with " << c.value;
}

// Flags, width and precision interact here. For "%8.3d" with -7, precision gives 007, the sign
// makes it -007, and the width pads it to eight characters. "%.0d|" with 0 prints no digit at all,
// leaving "|". The h lengths narrow the value first: 300 as hhd is 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(
    Table, AgreesWithPrintf,
    ::testing::Values(IntCase{"%d", 0}, IntCase{"%d", -42}, IntCase{"%i", 2147483647},
                      IntCase{"%d", -2147483647 - 1}, IntCase{"%5d|", 42}, IntCase{"%-5d|", 42},
                      IntCase{"%05d", -42}, IntCase{"%+d", 7}, IntCase{"% d", 7}, IntCase{"%.3d", 7},
                      IntCase{"%8.3d", -7}, IntCase{"%.0d|", 0}, IntCase{"%u", -1}, IntCase{"%x", 255},
                      IntCase{"%X", 0xBEEF}, IntCase{"%#x", 255}, IntCase{"%#X", 0}, IntCase{"%02X", 5},
                      IntCase{"$%02X", 0x1F}, IntCase{"%o", 8}, IntCase{"%#o", 8}, IntCase{"%#o", 0},
                      IntCase{"%hhd", 300}, IntCase{"%hhu", -1}, IntCase{"%hd", 70000}, IntCase{"%hx", -1},
                      IntCase{"%c", 'A'}, IntCase{"%3c|", 'B'}, IntCase{"%-3c|", 'C'}, IntCase{"%%%d%%", 5},
                      IntCase{"%-08d|", 3}, IntCase{"%+05d", 3}));

// -9000000000 needs more than 32 bits, so reading it as an int would give a wrong number and could
// upset the arguments after it.
TEST(TextFormat, ReadsLongAndLongLongArguments) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%lld %llx %ld %lu", -9000000000LL, 0x123456789ABCULL, -5L, 7UL);
    EXPECT_EQ(format_text("%lld %llx %ld %lu", -9000000000LL, 0x123456789ABCULL, -5L, 7UL), expected);
}

TEST(TextFormat, WidthAndPrecisionFromArguments) {
    // A negative width taken from an argument means left alignment, so -4 pads 9 on the right to
    // four characters.
    EXPECT_EQ(format_text("[%*d]", -4, 9), "[9   ]");
    EXPECT_EQ(format_text("[%.*d]", 3, 9), "[009]");
    EXPECT_EQ(format_text("[%.*s]", 2, "abcdef"), "[ab]");
}

TEST(TextFormat, StringsWithWidthPrecisionAndNull) {
    EXPECT_EQ(format_text("[%s]", "MCP23016"), "[MCP23016]");
    EXPECT_EQ(format_text("[%10s]", "WR"), "[        WR]");
    EXPECT_EQ(format_text("[%-4s]", "RD"), "[RD  ]");
    // Passing null for %s to the C library is undefined, so the expected text is written out.
    EXPECT_EQ(format_text("[%s]", static_cast<const char*>(nullptr)), "[(null)]");
}

struct BinaryCase {
    const char* format;
    unsigned value;
    const char* expected;
};

class BinaryConversion : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryConversion, ShowsTheBits) {
    const BinaryCase& c = GetParam();
    EXPECT_EQ(format_text(c.format, c.value), c.expected) << c.format;
}

// Length applies before the digits are made: 0x1FF as hhb keeps its low eight bits, giving eight
// ones.
INSTANTIATE_TEST_SUITE_P(
    Table, BinaryConversion,
    ::testing::Values(BinaryCase{"%b", 0, "0"}, BinaryCase{"%b", 5, "101"}, BinaryCase{"%08b", 0x5A, "01011010"},
                      BinaryCase{"%08b", 255, "11111111"}, BinaryCase{"%%%08b", 0, "%00000000"},
                      BinaryCase{"%01b", 0, "0"}, BinaryCase{"%01b", 1, "1"},
                      // Wider than the field: all digits, as with every printf conversion.
                      BinaryCase{"%01b", 6, "110"}, BinaryCase{"%8b|", 5, "     101|"},
                      BinaryCase{"%-8b|", 5, "101     |"}, BinaryCase{"%#b", 5, "0b101"},
                      BinaryCase{"%.4b", 1, "0001"}, BinaryCase{"%hhb", 0x1FF, "11111111"},
                      BinaryCase{"%b", 0xFFFFFFFFu, "11111111111111111111111111111111"}));

TEST(TextFormat, ConsumesWhatItDoesNotExpand) {
    // A floating-point conversion takes its double, so the following int still lines up.
    EXPECT_EQ(format_text("%f then %d", 1.5, 42), "%f then 42");
    // The pointer is consumed but its address is not printed, so output does not vary from run to
    // run.
    EXPECT_EQ(format_text("%p %d", static_cast<void*>(nullptr), 3), "(pointer) 3");
    // %n takes its pointer without storing through it: 77 survives, and 4 still reaches %d.
    int untouched = 77;
    EXPECT_EQ(format_text("a%nb%d", &untouched, 4), "ab4");
    EXPECT_EQ(untouched, 77);
}

TEST(TextFormat, OddFormatsNeverCrash) {
    EXPECT_EQ(format_text("100%"), "100%");
    EXPECT_EQ(format_text("%5"), "%5");
    // An unknown conversion is copied as text and takes no argument, so 3 is left for %d.
    EXPECT_EQ(format_text("%y%d", 3), "%y3");
    // A huge width is capped rather than honoured.
    EXPECT_EQ(format_text("%999999999d", 1).size(), 4096u);
    EXPECT_EQ(format_text(nullptr), "");
}

TEST(TextFormat, HelperTexts) {
    EXPECT_EQ(bench::hex_byte(0x5A), "0x5A");
    EXPECT_EQ(bench::hex_byte(7), "0x07");
    EXPECT_EQ(bench::binary_byte(5), "0b00000101");
    EXPECT_EQ(bench::signed_to_text(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(bench::unsigned_to_text(0xFFFFFFFFFFFFFFFFULL, 16, true), "FFFFFFFFFFFFFFFF");
}

}  // namespace

struct ShownCase {
    std::string text;
    std::string shown;
};

class ShownText : public ::testing::TestWithParam<ShownCase> {};

// A message stays one line of visible text whatever bytes the user's file held.
TEST_P(ShownText, EscapesWhatWouldNotShow) {
    EXPECT_EQ(bench::shown(GetParam().text), GetParam().shown);
}

// The NUL case passes its length, as a plain literal would end at "a". Overlong (C0 AF) and
// surrogate (ED A0 80) sequences are invalid UTF-8 and are escaped byte by byte, while the valid
// C2 B5 passes through. Doubling the backslash keeps a real one distinct from an escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownText,
    ::testing::Values(ShownCase{"wait", "wait"}, ShownCase{std::string("a\0b", 3), "a\\x00b"},
                      ShownCase{"\x1b[31m", "\\x1B[31m"}, ShownCase{"\x7f" "ELF\x02", "\\x7FELF\\x02"},
                      ShownCase{"\xEF\xBB\xBFwait", "\\uFEFFwait"}, ShownCase{"3\xC2\xB5s", "3\xC2\xB5s"},
                      ShownCase{"\xC2", "\\xC2"}, ShownCase{"\xC0\xAF", "\\xC0\\xAF"},
                      ShownCase{"\xED\xA0\x80", "\\xED\\xA0\\x80"}, ShownCase{"a\\b", "a\\\\b"},
                      ShownCase{std::string(70, 'w'), std::string(60, 'w') + "..."}));
