#pragma once

#include <cstdint>

namespace bench {

// What an event stands for to its target, as a typed pair: its kind (an enum with fewer than
// kinds values) and the number that goes with it (a step's index, a generation). The kernel
// carries the pair as the one integer of an event, the kind in the low part: index * kinds +
// kind.
template <typename Kind, std::int64_t kinds>
struct EventArg {
    Kind kind;
    std::int64_t index = 0;

    constexpr std::int64_t pack() const { return index * kinds + static_cast<std::int64_t>(kind); }
    static constexpr EventArg unpack(std::int64_t arg) { return {static_cast<Kind>(arg % kinds), arg / kinds}; }
};

}  // namespace bench
