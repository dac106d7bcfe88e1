#pragma once

#include <cstdint>

#include "host/sim_time.h"

namespace mcp23016 {

// The instant a non-negative duration after time. A host may hand over times up to the end
// of its range; an edge or a pin change due past that end is asked for at the last instant
// rather than at a time that wrapped round to the far past. The add's own overflow flag
// decides, which costs less than a compare before it on the clock's every edge.
constexpr host::SimTime time_after(host::SimTime time, host::SimTime duration) {
    host::SimTime sum = 0;
    return __builtin_add_overflow(time, duration, &sum) ? INT64_MAX : sum;
}

}  // namespace mcp23016
