/*
 * Looks up microcontrollers in a fixed table and translates between pin names and a port letter
 * with a bit. A letter's position in ports is also its index into port_pins, and parsing, listing
 * and the ranges text all rely on that pairing. Where a kind takes the Uno's names they are tried
 * first, and they come out as the same port and bit as the MCU's own names.
 */
#include "bench/board/mcu_kinds.h"

#include <cstring>

namespace bench {

namespace {

constexpr std::uint8_t mega328_pins[] = {8, 7, 8};          // B C D
constexpr std::uint8_t mega1284_pins[] = {8, 8, 8, 8};      // A B C D
// One count for each letter of ports, in the same order. There is no port I, so J has index 8,
// right after H.
constexpr std::uint8_t mega2560_pins[] = {8, 8, 8, 8, 8, 8, 6, 8, 8, 8, 8};  // A-H, J-L

const McuKind kinds[] = {
    {"atmega328p", "BCD", mega328_pins, 32768, "Uno", 5},
    {"atmega1284p", "ABCD", mega1284_pins, 131072, "", 51},
    {"atmega2560", "ABCDEFGHJKL", mega2560_pins, 262144, "", 6},
};

// The Uno's (and the Nano's and Pro Mini's) names: D0-D7 are PD0-PD7, D8-D13 PB0-PB5,
// A0-A5 PC0-PC5.
bool uno_pin(const std::string& text, McuPinName& pin) {
    if (text.size() < 2 || text.size() > 3) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    // A leading zero is refused, so D07 is not taken for D7.
    if (text.size() == 3 && text[1] == '0') return false;
    const int number = std::stoi(text.substr(1));
    if (text[0] == 'D' && number <= 7) pin = {'D', number};
    else if (text[0] == 'D' && number <= 13) pin = {'B', number - 8};
    else if (text[0] == 'A' && number <= 5) pin = {'C', number};
    else return false;
    return true;
}

}  // namespace

const McuKind* find_mcu_kind(const std::string& name) {
    for (const McuKind& kind : kinds) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

std::string mcu_kind_names() {
    std::string names;
    for (const McuKind& kind : kinds) names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

bool parse_mcu_pin(const McuKind& kind, const std::string& text, McuPinName& pin) {
    if (std::strcmp(kind.board, "Uno") == 0 && uno_pin(text, pin)) return true;
    if (text.size() != 3 || text[0] != 'P' || text[2] < '0' || text[2] > '7') return false;
    const char* port = std::strchr(kind.ports, text[1]);
    // strchr also finds the string's closing zero, so a zero character in the text has to be
    // refused separately.
    if (text[1] == 0 || port == nullptr) return false;
    const int bit = text[2] - '0';
    // On the atmega328p C has index 1 and 7 pins, so PC6 passes and PC7 does not.
    if (bit >= kind.port_pins[port - kind.ports]) return false;
    pin = {text[1], bit};
    return true;
}

std::string mcu_pin_text(McuPinName pin) { return std::string("P") + pin.port + static_cast<char>('0' + pin.bit); }

std::vector<std::string> mcu_pin_names(const McuKind& kind) {
    std::vector<std::string> names;
    for (std::size_t p = 0; kind.ports[p] != 0; ++p) {
        for (int bit = 0; bit < kind.port_pins[p]; ++bit) names.push_back(mcu_pin_text({kind.ports[p], bit}));
    }
    return names;
}

std::string mcu_pin_ranges(const McuKind& kind) {
    std::string ranges;
    for (std::size_t p = 0; kind.ports[p] != 0; ++p) {
        const McuPinName last{kind.ports[p], kind.port_pins[p] - 1};
        ranges += (ranges.empty() ? "" : " ") + mcu_pin_text({kind.ports[p], 0}) + "-" + mcu_pin_text(last);
    }
    if (std::strcmp(kind.board, "Uno") == 0) ranges += ", or D0-D13 A0-A5";
    return ranges;
}

}  // namespace bench
