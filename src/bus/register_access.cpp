#include "model/expander_model.h"
#include "registers/register_table.h"

namespace mcp23016 {

// What a data byte written by the bus master does, by the register's write rule. Indices 12
// to 255 name no register and the byte is dropped.
void ExpanderModel::write_register(std::uint8_t index, std::uint8_t value) {
    const RegisterEntry* entry = register_at(index);
    if (entry == nullptr) {
        return;
    }
    switch (entry->write) {
        case WriteRule::Store:
            regs[index] = value;
            break;
        case WriteRule::StoreInLatch:
            regs[OLAT0 + port_of(index)] = value;
            break;
        case WriteRule::Discard:
            break;
        case WriteRule::StoreInBoth:
            regs[IOCON0] = value;
            regs[index] = value;
            break;
    }
}

// What the bus master receives for a register, by its read rule, and the acknowledgement
// that reading a port or its capture register gives to the port's change. Indices 12 to 255
// read as 0x00.
std::uint8_t ExpanderModel::read_register(std::uint8_t index) {
    const RegisterEntry* entry = register_at(index);
    if (entry == nullptr) {
        return 0x00;
    }
    const unsigned port = port_of(index);
    switch (entry->read) {
        case ReadRule::Stored:
            return regs[index];
        case ReadRule::Port:
            // The reference keeps the port as stored, the form the sampling compares.
            (port == 0 ? gp0_reference : gp1_reference) = regs[index];
            change_pending[port] = 0;
            change_reported[port] = 0;
            return static_cast<std::uint8_t>(regs[index] ^ (regs[IPOL0 + port] & regs[IODIR0 + port]));
        case ReadRule::Capture:
            change_pending[port] = 0;
            change_reported[port] = 0;
            return regs[index];
        case ReadRule::ControlBit:
            return static_cast<std::uint8_t>(regs[index] & 1u);
    }
    return 0x00;
}

}  // namespace mcp23016
