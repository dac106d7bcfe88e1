#pragma once

// Reading a register's value back from the text of the chip's popup, as a user reads it off
// the screen: the row whose first word is the register's name and a colon, its "$XX" field.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Answers false when no row names the register or its row has no "$" and two hex digits.
bool register_from_popup(const std::vector<std::string>& rows, const std::string& name, std::uint8_t& value);

}  // namespace bench
