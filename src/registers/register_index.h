#pragma once

#include <cstdint>

namespace mcp23016 {

// The command byte of a transaction selects a register by its index. Neighbouring indices
// form pairs (port 0 register, port 1 register); the partner of i is i ^ 1.
enum RegisterIndex : std::uint8_t {
    GP0 = 0,
    GP1 = 1,
    OLAT0 = 2,
    OLAT1 = 3,
    IPOL0 = 4,
    IPOL1 = 5,
    IODIR0 = 6,
    IODIR1 = 7,
    INTCAP0 = 8,
    INTCAP1 = 9,
    IOCON0 = 10,
    IOCON1 = 11,
};

constexpr std::uint8_t register_count = 12;

constexpr std::uint8_t partner_of(std::uint8_t index) { return static_cast<std::uint8_t>(index ^ 1u); }

// The port, 0 or 1, of a register of the first five pairs: the odd member is port 1's.
constexpr unsigned port_of(std::uint8_t index) { return index & 1u; }

}  // namespace mcp23016
