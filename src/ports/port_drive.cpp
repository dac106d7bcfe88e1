#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

// Sets the eight pins of one port: an input (direction bit set) is released, an output shows
// its latch bit. Every pin is driven on every call; the model keeps no record of past states.
void ExpanderModel::drive_port(SimTime time, std::uint8_t direction, std::uint8_t latch,
                               host::HostPin* const (&pins)[8]) {
    for (unsigned bit = 0; bit < 8; ++bit) {
        host::PinState state = host::PinState::DriveLow;
        if ((direction >> bit & 1u) != 0) {
            state = host::PinState::Released;
        } else if ((latch >> bit & 1u) != 0) {
            state = host::PinState::DriveHigh;
        }
        pins[bit]->set_state_timed(time, drive_timing[0], drive_timing[1], drive_timing[2], state);
    }
}

}  // namespace mcp23016
