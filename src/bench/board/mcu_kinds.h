#pragma once

// The microcontrollers that an mcu line may name, as data: their pins by port, the names that
// an Arduino board gives those pins, the size of their flash. Nothing here runs an MCU; the
// parser checks names and pins against it, and the MCU library (src/mcu/) runs them.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct McuKind {
    const char* name;             // as a scenario and simavr write it: "atmega328p"
    const char* ports;            // the port letters, "BCD"
    const std::uint8_t* port_pins;  // per port, how many pins it has (PC has PC0-PC6)
    std::uint32_t flash_bytes;
    const char* board;            // the board whose pin names it takes ("Uno"), or ""
    int architecture;             // avr-gcc's: 5 (avr5), 51, 6, as an ELF file's flags say
};

// The kinds known, or none for a name that is not among them.
const McuKind* find_mcu_kind(const std::string& name);
// Every kind's name, for a message: "atmega328p, atmega1284p, atmega2560".
std::string mcu_kind_names();

// An MCU pin: its port letter and bit.
struct McuPinName {
    char port = 0;
    int bit = 0;
};

// "PB5", or a board name ("D13", "A0") where the kind has a board; false where the kind has
// no such pin.
bool parse_mcu_pin(const McuKind& kind, const std::string& text, McuPinName& pin);
// "PB5"
std::string mcu_pin_text(McuPinName pin);
// Every pin of the kind in port order, as "PB0".
std::vector<std::string> mcu_pin_names(const McuKind& kind);
// The pins a message offers: "PB0-PB7 PC0-PC6 PD0-PD7, or D0-D13 A0-A5".
std::string mcu_pin_ranges(const McuKind& kind);

}  // namespace bench
