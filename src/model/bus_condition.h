#pragma once

#include <cstdint>

namespace mcp23016 {

// The last condition reported on pin S, SR or P. A transaction is open during Start and
// RepeatedStart; strobes outside one are ignored.
enum class BusCondition : std::int32_t {
    None = 0,
    Start = 1,
    RepeatedStart = 2,
    Stop = 3,
};

}  // namespace mcp23016
