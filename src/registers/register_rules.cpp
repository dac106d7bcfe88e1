#include "model/expander_model.h"

namespace mcp23016 {

// What a data byte written by the bus master does. Indices 12 to 255 name no register and
// the byte is dropped.
void ExpanderModel::write_register(std::uint8_t index, std::uint8_t value) {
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
std::uint8_t ExpanderModel::read_register(std::uint8_t index) {
    switch (index) {
        case GP0:
            gp0_reference = regs[GP0];
            change_pending[0] = 0;
            change_reported[0] = 0;
            return static_cast<std::uint8_t>(regs[GP0] ^ (regs[IPOL0] & regs[IODIR0]));
        case GP1:
            gp1_reference = regs[GP1];
            change_pending[1] = 0;
            change_reported[1] = 0;
            return static_cast<std::uint8_t>(regs[GP1] ^ (regs[IPOL1] & regs[IODIR1]));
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
