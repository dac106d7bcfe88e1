#pragma once

#include <cstdint>

namespace host {

// Simulation time and durations: a signed count of picoseconds.
using SimTime = std::int64_t;

// Seconds to picoseconds, cut toward zero (1.2e-05 s gives exactly 12,000,000 ps).
constexpr SimTime seconds_to_time(double seconds) { return static_cast<SimTime>(seconds / 1e-12); }

}  // namespace host
