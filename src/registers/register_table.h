#pragma once

// The chip's twelve registers, each declared once: its index and name, its reset value, what
// a byte written to it and a read of it do, the trace lines of a write and of a read, and its
// row in the popup. The bus engine, the reset state, the trace lines, the popup and the
// bench's register names all read this table.

#include <cstdint>
#include <string_view>

#include "registers/register_index.h"

namespace mcp23016 {

// What a data byte written by the bus master does to a register.
enum class WriteRule : std::uint8_t {
    Store,         // stored in the register
    StoreInLatch,  // a port register: stored in the port's output latch, as on the chip
    Discard,       // read-only: the byte is dropped and the register keeps its value
    StoreInBoth,   // stored in the first control register, then in this one
};

// What a read by the bus master returns, and what else it does.
enum class ReadRule : std::uint8_t {
    Stored,       // the register as stored
    Port,         // the port with its inverted inputs flipped; takes the port's reference
                  // and acknowledges its change
    Capture,      // the register as stored; acknowledges the port's change
    ControlBit,   // only bit 0, the one the chip implements
};

// How the popup shows a register in binary: all eight bits, or bit 0 behind seven x.
enum class PopupBits : std::uint8_t { All, BitZero };

struct PopupRow {
    std::uint8_t row;
    PopupBits bits;
    const char* heading;  // written on the row above, or nullptr
};

struct RegisterEntry {
    RegisterIndex index;
    const char* name;  // the chip's upper-case name
    std::uint8_t reset;
    WriteRule write;
    ReadRule read;
    const char* write_line;  // traced after each data byte written, with it; or nullptr
    const char* read_line;   // traced after each read, with the byte returned; or nullptr
    PopupRow popup;
};

inline constexpr RegisterEntry register_table[register_count] = {
    {GP0, "GP0", 0x00, WriteRule::StoreInLatch, ReadRule::Port, nullptr,
     "GP0 is read. GP0: $%02X", {1, PopupBits::All, "PORTS:"}},
    {GP1, "GP1", 0x00, WriteRule::StoreInLatch, ReadRule::Port, nullptr,
     "GP1 is read. GP1: $%02X", {2, PopupBits::All, nullptr}},
    {OLAT0, "OLAT0", 0x00, WriteRule::Store, ReadRule::Stored, "OLAT0 was written with $%02X",
     nullptr, {3, PopupBits::All, nullptr}},
    {OLAT1, "OLAT1", 0x00, WriteRule::Store, ReadRule::Stored, "OLAT1 was written with $%02X",
     nullptr, {4, PopupBits::All, nullptr}},
    {IPOL0, "IPOL0", 0x00, WriteRule::Store, ReadRule::Stored, "IPOL0 was written with $%02X",
     nullptr, {7, PopupBits::All, "REGISTERS:"}},
    {IPOL1, "IPOL1", 0x00, WriteRule::Store, ReadRule::Stored, "IPOL1 was written with $%02X",
     nullptr, {8, PopupBits::All, nullptr}},
    {IODIR0, "IODIR0", 0xFF, WriteRule::Store, ReadRule::Stored, "IODIR0 was written with $%02X",
     nullptr, {9, PopupBits::All, nullptr}},
    {IODIR1, "IODIR1", 0xFF, WriteRule::Store, ReadRule::Stored, "IODIR1 was written with $%02X",
     nullptr, {10, PopupBits::All, nullptr}},
    {INTCAP0, "INTCAP0", 0x00, WriteRule::Discard, ReadRule::Capture, nullptr, nullptr,
     {11, PopupBits::All, nullptr}},
    {INTCAP1, "INTCAP1", 0x00, WriteRule::Discard, ReadRule::Capture, nullptr, nullptr,
     {12, PopupBits::All, nullptr}},
    {IOCON0, "IOCON0", 0x00, WriteRule::Store, ReadRule::ControlBit, nullptr, nullptr,
     {13, PopupBits::BitZero, nullptr}},
    {IOCON1, "IOCON1", 0x00, WriteRule::StoreInBoth, ReadRule::ControlBit, nullptr, nullptr,
     {14, PopupBits::BitZero, nullptr}},
};

// The register called name (exactly, upper case), or nullptr.
constexpr const RegisterEntry* find_register(std::string_view name) {
    for (const RegisterEntry& entry : register_table) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// The register a command byte or pointer selects, or nullptr for 12 to 255, which select none.
constexpr const RegisterEntry* register_at(std::uint8_t index) {
    return index < register_count ? &register_table[index] : nullptr;
}

}  // namespace mcp23016
