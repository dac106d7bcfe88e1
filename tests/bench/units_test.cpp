/*
 * Pins down how the bench turns text into times, frequencies, integers, real numbers and byte
 * sizes, and how it prints times. Times are whole picoseconds in a SimTime, so the expected
 * strings and values are exact and no test allows a tolerance. The parsers return whether they
 * accept the text and hand the result back through a reference. Those for times, integers, reals
 * and sizes run over tables in which each row gives the text, the verdict and the value. Every
 * test stands alone, with no state shared between them.
 */
#include "bench/output/units.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using bench::SimTime;

// One millisecond is 1,000,000,000 ps, so nine decimals show a single picosecond. The number is
// padded to 13 characters before the unit.
TEST(Units, TimeColumnShowsEveryPicosecondRightAligned) {
    EXPECT_EQ(bench::time_column(0), "  0.000000000 ms");
    EXPECT_EQ(bench::time_column(20403000000), " 20.403000000 ms");
    EXPECT_EQ(bench::time_column(135634), "  0.000135634 ms");
    // Six digits before the point need 16 characters: the column grows rather than cutting the
    // number.
    EXPECT_EQ(bench::time_column(123456000000000), "123456.000000000 ms");
    // The whole part is 0 here, and an integer 0 carries no sign, so the minus has to be written
    // separately.
    EXPECT_EQ(bench::time_column(-1), " -0.000000001 ms");
}

// The unit is the largest in which the value reaches 1: 135634 ps is 135.634 ns, but 999 ps stays
// in ps. Zero has no such unit and is given in seconds, and a negative time goes by its magnitude.
TEST(Units, TimeTextPicksTheLargestUnitAndDropsZeros) {
    EXPECT_EQ(bench::time_text(0), "0 s");
    EXPECT_EQ(bench::time_text(20403000000), "20.403 ms");
    EXPECT_EQ(bench::time_text(135634), "135.634 ns");
    EXPECT_EQ(bench::time_text(271268), "271.268 ns");
    EXPECT_EQ(bench::time_text(12000000), "12 us");
    EXPECT_EQ(bench::time_text(999), "999 ps");
    EXPECT_EQ(bench::time_text(1500000000000), "1.5 s");
    EXPECT_EQ(bench::time_text(-5000), "-5 ns");
}

// Number and unit are separate strings, the form split_number_unit gives. In refused rows the
// value is only a filler and is not compared.
struct TimeCase {
    const char* number;
    const char* unit;
    bool ok;
    SimTime value;
};

class TimeParsing : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeParsing, TakesWholePicosecondsOnly) {
    const TimeCase& c = GetParam();
    // No accepted row expects -1, so a parse that reports success without storing a result fails
    // the comparison.
    SimTime value = -1;
    EXPECT_EQ(bench::parse_time(c.number, c.unit, value), c.ok) << c.number << c.unit;
    if (c.ok) {
        EXPECT_EQ(value, c.value);
    }
}

// Trailing zeros do no harm, but a fraction of a picosecond is refused: 1.000 ns is 1000 ps, while
// 1.0001 ns would be 1000.1 ps. The range ends just below 9,000,000 s, or 9e18 ps, which is less
// than a signed 64-bit integer holds; 9223373 s would overflow one. The "\xC2\xB5s" row is the
// micro sign in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeParsing,
    ::testing::Values(TimeCase{"20", "ms", true, 20000000000}, TimeCase{"12.5", "us", true, 12500000},
                      TimeCase{"271.268", "ns", true, 271268}, TimeCase{"0.5", "s", true, 500000000000},
                      TimeCase{"7", "ps", true, 7}, TimeCase{"3", "\xC2\xB5s", true, 3000000},
                      TimeCase{".5", "ns", true, 500}, TimeCase{"1.", "us", true, 1000000},
                      TimeCase{"0.1", "ps", false, 0}, TimeCase{"1.0001", "ns", false, 0},
                      TimeCase{"1.000", "ns", true, 1000}, TimeCase{"", "ms", false, 0},
                      TimeCase{".", "ms", false, 0}, TimeCase{"1e3", "ns", false, 0},
                      TimeCase{"5", "min", false, 0}, TimeCase{"1.2.3", "ms", false, 0},
                      TimeCase{"8999999.999999999999", "s", true, 8999999999999999999},
                      TimeCase{"9000000", "s", false, 0}, TimeCase{"9000001", "s", false, 0},
                      TimeCase{"9223372036854775807", "ps", false, 0},
                      TimeCase{"9223373", "s", false, 0},
                      TimeCase{"99999999999999999999", "ps", false, 0}));

TEST(Units, SplitsNumberFromUnit) {
    std::string number;
    std::string unit;
    bench::split_number_unit("20ms", number, unit);
    EXPECT_EQ(number, "20");
    EXPECT_EQ(unit, "ms");
    bench::split_number_unit("400kHz", number, unit);
    EXPECT_EQ(number, "400");
    EXPECT_EQ(unit, "kHz");
    // The unit still holds "kHz" from the call before, so this shows that a missing unit clears
    // the string.
    bench::split_number_unit("20", number, unit);
    EXPECT_EQ(unit, "");
}

TEST(Units, FrequenciesInWholeHertz) {
    std::int64_t hz = 0;
    ASSERT_TRUE(bench::parse_frequency("100", "kHz", hz));
    EXPECT_EQ(hz, 100000);
    // A fraction is accepted when the scaled result is whole: 3.6864 MHz is 3,686,400 Hz, whereas
    // 0.5 Hz below is not whole.
    ASSERT_TRUE(bench::parse_frequency("3.6864", "MHz", hz));
    EXPECT_EQ(hz, 3686400);
    EXPECT_FALSE(bench::parse_frequency("0.5", "Hz", hz));
    EXPECT_FALSE(bench::parse_frequency("1", "GHz", hz));
}

struct IntegerCase {
    const char* text;
    bool ok;
    std::int64_t value;
};

class IntegerParsing : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerParsing, DecimalHexAndBinary) {
    const IntegerCase& c = GetParam();
    std::int64_t value = 0;
    EXPECT_EQ(bench::parse_integer(c.text, value), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value);
    }
}

// The lowest value is written as -9223372036854775807LL - 1 because C++ reads the minus as an
// operator on a literal that would itself be too large. 18446744073709551616 is 2^64, which wraps
// to 0 in unsigned 64-bit arithmetic, so a parser that checked the range only at the end would
// accept it.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerParsing,
    ::testing::Values(IntegerCase{"42", true, 42}, IntegerCase{"-3", true, -3}, IntegerCase{"0x5A", true, 90},
                      IntegerCase{"0XfF", true, 255}, IntegerCase{"0b0101", true, 5}, IntegerCase{"+7", true, 7},
                      IntegerCase{"0x", false, 0}, IntegerCase{"0b102", false, 0}, IntegerCase{"12a", false, 0},
                      IntegerCase{"", false, 0}, IntegerCase{"-", false, 0},
                      IntegerCase{"9223372036854775807", true, 9223372036854775807LL},
                      IntegerCase{"9223372036854775808", false, 0},
                      IntegerCase{"-9223372036854775808", true, -9223372036854775807LL - 1},
                      IntegerCase{"0x10000000000000000", false, 0},
                      // One digit past 64 bits in each base, and the signed range's ends in hex.
                      IntegerCase{"18446744073709551616", false, 0}, IntegerCase{"-18446744073709551617", false, 0},
                      IntegerCase{"0b10000000000000000000000000000000000000000000000000000000000000000", false, 0},
                      IntegerCase{"0xFFFFFFFFFFFFFFFF", false, 0}, IntegerCase{"0x7FFFFFFFFFFFFFFF", true, 9223372036854775807LL},
                      IntegerCase{"-0x8000000000000000", true, -9223372036854775807LL - 1}));

struct RealCase {
    const char* text;
    bool ok;
    double value;
};

class RealParsing : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealParsing, ExactWhereTheDecimalIsExact) {
    const RealCase& c = GetParam();
    double value = 0;
    EXPECT_EQ(bench::parse_real(c.text, value), c.ok) << c.text;
    if (c.ok) {
        // Compared without tolerance: "3.6864M" must give the very double the compiler makes of
        // 3686400.0, so a scaling that is off by one rounding step fails.
        EXPECT_EQ(value, c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealParsing,
    ::testing::Values(RealCase{"1e6", true, 1e6}, RealCase{"1000000", true, 1000000.0},
                      RealCase{"3.6864e6", true, 3686400.0}, RealCase{"3.6864MHz", true, 3686400.0},
                      RealCase{"3.6864M", true, 3686400.0}, RealCase{"32768Hz", true, 32768.0},
                      RealCase{"2.5k", true, 2500.0}, RealCase{"-0.5", true, -0.5}, RealCase{"0.1", true, 0.1},
                      RealCase{"1.5e-3", true, 0.0015}, RealCase{"0", true, 0.0}, RealCase{"1e-30", true, 1e-30},
                      RealCase{"abc", false, 0}, RealCase{"1e", false, 0}, RealCase{"1.2.3", false, 0},
                      RealCase{"", false, 0}, RealCase{"1MHzz", false, 0}));

struct SizeCase {
    const char* text;
    bool ok;
    std::uint64_t bytes;
};

class SizeParsing : public ::testing::TestWithParam<SizeCase> {};

// Unlike the tests above, this one checks the output for refused text too: it must still hold the
// 12345 set beforehand.
TEST_P(SizeParsing, TakesBytesWithBinaryOrDecimalPrefixes) {
    std::uint64_t bytes = 12345;
    EXPECT_EQ(bench::parse_size(GetParam().text, bytes), GetParam().ok) << GetParam().text;
    EXPECT_EQ(bytes, GetParam().ok ? GetParam().bytes : 12345u) << GetParam().text;
}

// A bare K or G is binary like KiB and GiB, and a B straight after the prefix makes it decimal:
// 64K is 65536 but 64kB is 64000. 8589934591G is (2^33 - 1) * 2^30, just under 2^63; one more
// gives 2^63 exactly and is refused, although an unsigned 64-bit integer could hold it.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeParsing,
    ::testing::Values(SizeCase{"0", true, 0}, SizeCase{"1048576", true, 1048576}, SizeCase{"64K", true, 65536},
                      SizeCase{"64KiB", true, 65536}, SizeCase{"64k", true, 65536}, SizeCase{"64kB", true, 64000},
                      SizeCase{"500MB", true, 500000000}, SizeCase{"3MiB", true, 3145728},
                      SizeCase{"1GiB", true, 1073741824}, SizeCase{"2GB", true, 2000000000},
                      SizeCase{"8589934591G", true, 8589934591ull << 30}, SizeCase{"8589934592G", false, 0},
                      SizeCase{"", false, 0}, SizeCase{"G", false, 0}, SizeCase{"1.5G", false, 0},
                      SizeCase{"1 G", false, 0}, SizeCase{"-1", false, 0}, SizeCase{"1TB", false, 0},
                      SizeCase{"99999999999999999999", false, 0}));

}  // namespace
