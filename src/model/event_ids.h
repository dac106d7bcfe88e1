#pragma once

#include <cstdint>

namespace mcp23016 {

// The identifiers the chip gives the host with its scheduled events; the host passes each
// back with its call.
constexpr std::int32_t clock_edge_id = 1;     // schedule_callback: an edge of TP
constexpr std::int32_t fast_sampling_id = 2;  // schedule_periodic: sampling at the fast rate
constexpr std::int32_t slow_sampling_id = 4;  // schedule_periodic: sampling at the slow rate

}  // namespace mcp23016
