#pragma once

#include <cstdint>

#include "bench/circuit/event_kernel.h"
#include "bench/output/units.h"

namespace mcu {

using bench::SimTime;

// The time of an MCU's cycles: cycle c comes at start + c / hertz, in whole picoseconds
// rounded down. A clock that divides the picosecond second (16 MHz: 62500 ps a cycle) works
// out a time with one product and a cycle with one 64-bit division, as an MCU does at every
// slice; only another clock takes the 128-bit arithmetic.
class CycleClock {
public:
    CycleClock(SimTime start, std::uint32_t hertz)
        : start_(start), hertz_(hertz), whole_(second / hertz), rest_(second % hertz) {}

    // The time of cycle c.
    SimTime time_of(std::uint64_t cycle) const { return start_ + span(cycle); }
    // The time that so many cycles take.
    SimTime span(std::uint64_t cycles) const {
        if (rest_ == 0) return static_cast<SimTime>(cycles * whole_);
        return static_cast<SimTime>(static_cast<wide>(cycles) * second / hertz_);
    }
    // The first cycle whose time is time or later.
    std::uint64_t cycle_at(SimTime time) const {
        if (time <= start_) return 0;
        const std::uint64_t since = static_cast<std::uint64_t>(time - start_);
        if (rest_ == 0) return (since + whole_ - 1) / whole_;
        const wide scaled = static_cast<wide>(since) * hertz_;
        return static_cast<std::uint64_t>((scaled + second - 1) / second);
    }

private:
    __extension__ typedef unsigned __int128 wide;
    static constexpr std::uint64_t second = static_cast<std::uint64_t>(bench::ps_per_s);

    SimTime start_;
    std::uint64_t hertz_;
    std::uint64_t whole_;  // whole picoseconds of a cycle
    std::uint64_t rest_;   // what the clock leaves of the second
};

}  // namespace mcu
