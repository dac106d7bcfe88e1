#pragma once

#include <cstdint>
#include <string>

#include "host/sim_time.h"

namespace bench {

// The time type, its units and its one overflow-safe add, as the host defines them.
using host::SimTime;
using host::ps_per_ns;
using host::ps_per_us;
using host::ps_per_ms;
using host::ps_per_s;
using host::time_after;

// Every time a scenario gives lies below this, and so does every time the bench works out
// from them: far enough below the end of SimTime that the chip's and the I2C master's own
// steps past it cannot overflow. time_after does not stop here: the parser and the player
// refuse a sum (a wait's end, an at step's time, a limit) that comes to this or more.
constexpr SimTime time_range_end = 9000000 * ps_per_s;

// The log's time column: milliseconds with all nine decimals down to the picosecond,
// right-aligned, e.g. "    20.403000000 ms". Integer arithmetic only.
std::string time_column(SimTime time);

// A time for messages, in the largest unit that keeps it at 1 or more and without trailing
// zeros: "20.403 ms", "135.634 ns", "0 s".
std::string time_text(SimTime time);

// Parsers for the texts a user writes. Each answers false on anything it does not take
// whole; none of them throws or overflows.

// "20ms", "12.5 us", "271268ps", "0.5s": a decimal number and a unit (ps ns us µs ms s).
// The value must be a whole number of picoseconds and below time_range_end.
bool parse_time(const std::string& number, const std::string& unit, SimTime& out);
bool is_time_unit(const std::string& unit);

// "100kHz", "400 kHz", "1MHz", "3686400Hz": a whole number of hertz.
bool parse_frequency(const std::string& number, const std::string& unit, std::int64_t& out);
bool is_frequency_unit(const std::string& unit);

// "42", "-3", "0x5A", "0b0101": a signed 64-bit integer.
bool parse_integer(const std::string& text, std::int64_t& out);

// "1GiB", "500MB", "64k", "1048576": a size in bytes, with K M G (KiB MiB GiB, powers of
// 1024) or kB MB GB (powers of 1000).
bool parse_size(const std::string& text, std::uint64_t& out);

// "1e6", "3.6864e6", "3.6864MHz", "1000000", "2.5k": a real number with an optional
// SI prefix (p n u m k M G) and an optional unit "Hz". Values that are exact in decimal
// up to 15 digits convert with a single rounding, the same on every platform.
bool parse_real(const std::string& text, double& out);

// Splits "20ms" into "20" and "ms" (the number part is the leading digits, point and sign).
void split_number_unit(const std::string& text, std::string& number, std::string& unit);

}  // namespace bench
