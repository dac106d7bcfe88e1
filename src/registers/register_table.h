#pragma once

// The chip's twelve registers, declared once: index, name and reset value.

#include <cstdint>
#include <string_view>

#include "registers/register_index.h"

namespace mcp23016 {

struct RegisterEntry {
    RegisterIndex index;
    const char* name;  // the chip's upper-case name
    std::uint8_t reset;
};

inline constexpr RegisterEntry register_table[register_count] = {
    {GP0, "GP0", 0x00},         {GP1, "GP1", 0x00},         {OLAT0, "OLAT0", 0x00},
    {OLAT1, "OLAT1", 0x00},     {IPOL0, "IPOL0", 0x00},     {IPOL1, "IPOL1", 0x00},
    {IODIR0, "IODIR0", 0xFF},   {IODIR1, "IODIR1", 0xFF},   {INTCAP0, "INTCAP0", 0x00},
    {INTCAP1, "INTCAP1", 0x00}, {IOCON0, "IOCON0", 0x00},   {IOCON1, "IOCON1", 0x00},
};

// The register called name (exactly, upper case), or nullptr.
constexpr const RegisterEntry* find_register(std::string_view name) {
    for (const RegisterEntry& entry : register_table) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

}  // namespace mcp23016
