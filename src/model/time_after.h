#pragma once

#include <cstdint>

#include "host/sim_time.h"

namespace mcp23016 {

// The instant a non-negative duration after time. A host may hand over times up to the end
// of its range; an edge or a pin change due past that end is asked for at the last instant
// rather than at a time that wrapped round to the far past.
constexpr host::SimTime time_after(host::SimTime time, host::SimTime duration) {
    return time > INT64_MAX - duration ? INT64_MAX : time + duration;
}

}  // namespace mcp23016
