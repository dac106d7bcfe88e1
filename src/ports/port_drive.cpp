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
inline void ExpanderModel::drive_port(SimTime time, std::uint8_t direction,
                                      std::uint8_t latch, host::HostPin* const (&pins)[8]) {
    // Bit 0 is the pin at hand's latch bit and bit 8 its direction bit; one value shifted
    // down a pin per call keeps what lives across the host calls in the registers they
    // preserve.
    unsigned bits = (static_cast<unsigned>(direction) << 8) | latch;
    for (host::HostPin* pin : pins) {
        const host::PinState state = pin_state[((bits >> 7) & 2u) | (bits & 1u)];
        pin->set_state_timed(time, drive_timing[0], drive_timing[1], drive_timing[2], state);
        bits >>= 1;
    }
}

// What every written data byte does last: both ports, port 0 first. A routine of its own so
// that the strobe handler can end by jumping here and the sixteen calls share one frame.
void ExpanderModel::drive_ports(SimTime time) {
    drive_port(time, regs[IODIR0], regs[OLAT0], gp0_pins);
    drive_port(time, regs[IODIR1], regs[OLAT1], gp1_pins);
}

}  // namespace mcp23016
