#pragma once

#include <cstdint>
#include <limits>

namespace host {

// Simulation time and durations: a signed count of picoseconds.
using SimTime = std::int64_t;

// Seconds to picoseconds, cut toward zero (1.2e-05 s gives exactly 12,000,000 ps).
constexpr SimTime seconds_to_time(double seconds) { return static_cast<SimTime>(seconds / 1e-12); }

// The instant a non-negative duration after time. A host may hand over times up to the end
// of its range; an event due past that end is held at the last instant rather than wrapped
// round to a time long past.
constexpr SimTime time_after(SimTime time, SimTime duration) {
    constexpr SimTime last_instant = std::numeric_limits<SimTime>::max();
    return time > last_instant - duration ? last_instant : time + duration;
}

}  // namespace host
