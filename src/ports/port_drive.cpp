#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

namespace {

// By direction bit (weight 2) and latch bit (weight 1): a table rather than tests, since the
// bit patterns change from pin to pin and branches on them would be mispredicted.
constexpr host::PinState pin_state[4] = {host::PinState::DriveLow, host::PinState::DriveHigh,
                                         host::PinState::Released, host::PinState::Released};

}  // namespace

// Sets the eight pins of one port: an input (direction bit set) is released, an output shows
// its latch bit. Every pin is driven on every call; the model keeps no record of past states.
void ExpanderModel::drive_port(SimTime time, std::uint8_t direction, std::uint8_t latch,
                               host::HostPin* const (&pins)[8]) {
    // Bit 0 of inputs and levels is the pin at hand; both shift down one pin per call, which
    // keeps what must live across the host calls within the registers the calls preserve.
    unsigned inputs = direction;
    unsigned levels = latch;
    for (host::HostPin* pin : pins) {
        const host::PinState state = pin_state[((inputs & 1u) << 1) | (levels & 1u)];
        pin->set_state_timed(time, drive_timing[0], drive_timing[1], drive_timing[2], state);
        inputs >>= 1;
        levels >>= 1;
    }
}

}  // namespace mcp23016
