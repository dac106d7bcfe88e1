#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

// Sets the eight pins of one port: an input (direction bit set) is released, an output shows
// its latch bit. Every pin is driven on every call; the model keeps no record of past states.
void ExpanderModel::drive_port(SimTime time, std::uint8_t direction, std::uint8_t latch,
                               host::HostPin* const (&pins)[8]) {
    // The timing values never change; read once here rather than again after every host call.
    const SimTime timing_a = drive_timing[0];
    const SimTime timing_b = drive_timing[1];
    const SimTime timing_c = drive_timing[2];
    for (unsigned bit = 0; bit < 8; ++bit) {
        // Worked out without branches: the bit patterns change from write to write.
        const host::PinState driven =
            ((latch >> bit) & 1u) != 0 ? host::PinState::DriveHigh : host::PinState::DriveLow;
        const host::PinState state = ((direction >> bit) & 1u) != 0 ? host::PinState::Released : driven;
        pins[bit]->set_state_timed(time, timing_a, timing_b, timing_c, state);
    }
}

}  // namespace mcp23016
