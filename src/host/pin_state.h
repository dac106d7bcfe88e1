#pragma once

#include <cstdint>

namespace host {

// The pin-state codes that a model hands to set_state and set_state_timed.
enum class PinState : std::int32_t {
    DriveHigh = 1,
    DriveLow = -1,
    Released = 2,   // not driven by the model
    IntActive = 13  // the interrupt output's active state
};

}  // namespace host
