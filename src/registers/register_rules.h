#pragma once

// The register file's rules, inline: the bus engine applies them to every data byte, and
// seeing them there lets the compiler fold a byte's whole path into its strobe handler.

#include "model/expander_model.h"

namespace mcp23016 {

// What a data byte written by the bus master does. Indices 12 to 255 name no register and
// the byte is dropped.
inline void ExpanderModel::write_register(std::uint8_t index, std::uint8_t value) {
    switch (index) {
        case GP0:  // writing a port register sets its output latch, as on the chip
            regs[OLAT0] = value;
            break;
        case GP1:
            regs[OLAT1] = value;
            break;
        case OLAT0:
        case OLAT1:
        case IPOL0:
        case IPOL1:
        case IODIR0:
        case IODIR1:
        case IOCON0:
            regs[index] = value;
            break;
        case IOCON1:  // the second control register mirrors into the first
            regs[IOCON0] = value;
            regs[IOCON1] = value;
            break;
        default:  // INTCAP0, INTCAP1 are read-only; the rest are not registers
            break;
    }
}

// What the bus master receives for a register, and the acknowledgement that reading a port
// or its capture register gives to a pending change.
inline std::uint8_t ExpanderModel::read_register(std::uint8_t index) {
    // The ports first, out of the switch: they are what a driver reads most.
    if (index <= GP1) [[likely]] {
        // A port read takes the inputs as the new reference and acknowledges the port.
        const unsigned port = index;
        (port == 0 ? gp0_reference : gp1_reference) = regs[index];
        change_pending[port] = 0;
        change_reported[port] = 0;
        return static_cast<std::uint8_t>(regs[index] ^
                                         (regs[IPOL0 + port] & regs[IODIR0 + port]));
    }
    switch (index) {
        case OLAT0:
        case OLAT1:
        case IPOL0:
        case IPOL1:
        case IODIR0:
        case IODIR1:
            return regs[index];
        case INTCAP0:
            change_pending[0] = 0;
            change_reported[0] = 0;
            return regs[INTCAP0];
        case INTCAP1:
            change_pending[1] = 0;
            change_reported[1] = 0;
            return regs[INTCAP1];
        case IOCON0:
        case IOCON1:  // only bit 0 is implemented
            return static_cast<std::uint8_t>(regs[index] & 1u);
        default:
            return 0x00;
    }
}

}  // namespace mcp23016
