#pragma once

#include <cstdint>

namespace host {

// Simulation time and durations: a signed count of picoseconds.
using SimTime = std::int64_t;

constexpr SimTime ps_per_ns = 1000;
constexpr SimTime ps_per_us = 1000 * ps_per_ns;
constexpr SimTime ps_per_ms = 1000 * ps_per_us;
constexpr SimTime ps_per_s = 1000 * ps_per_ms;

// The last instant that SimTime can express.
constexpr SimTime last_instant = INT64_MAX;

// The instant a span of 0 or more after time, or last_instant where the sum would pass it:
// an edge, a pulse's end or an event due past the end of the range comes at the last
// instant rather than at a time that wrapped round to the far past. The add's own overflow
// flag decides, which costs less than a compare before it on the clock's every edge.
constexpr SimTime time_after(SimTime time, SimTime span) {
    SimTime sum = 0;
    return __builtin_add_overflow(time, span, &sum) ? last_instant : sum;
}

// Seconds to picoseconds, cut toward zero (1.2e-05 s gives exactly 12,000,000 ps).
constexpr SimTime seconds_to_time(double seconds) { return static_cast<SimTime>(seconds / 1e-12); }

}  // namespace host
