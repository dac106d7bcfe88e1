/*
 * The first row that begins with the label decides the answer, even if a later row carries the
 * same label. Until both digits are known to be good, value is left as the caller had it.
 */
#include "bench/circuit/popup_registers.h"

namespace bench {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool register_from_popup(const std::vector<std::string>& rows, const std::string& name, std::uint8_t& value) {
    const std::string label = name + ":";
    for (const std::string& row : rows) {
        std::size_t first = row.find_first_not_of(' ');
        if (first == std::string::npos || row.compare(first, label.size(), label) != 0) continue;
        std::size_t dollar = row.find('$', first + label.size());
        if (dollar == std::string::npos || dollar + 2 >= row.size()) return false;
        int high = hex_digit(row[dollar + 1]);
        int low = hex_digit(row[dollar + 2]);
        // A third hex digit makes the field too long: "$5A " gives 5 * 16 + 10 = 90, "$5A0"
        // answers false.
        bool two_digits = high >= 0 && low >= 0 && (dollar + 3 == row.size() || hex_digit(row[dollar + 3]) < 0);
        if (!two_digits) return false;
        value = static_cast<std::uint8_t>(high * 16 + low);
        return true;
    }
    return false;
}

}  // namespace bench
