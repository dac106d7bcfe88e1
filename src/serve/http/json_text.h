#pragma once

#include <string>
#include <string_view>

namespace serve::http {

// text as a JSON string, quotes and escapes included, onto out. Bytes from 0x80 up pass as
// they are (the board's texts are ASCII; a stray byte shows as the browser decodes it).
void append_json_string(std::string& out, std::string_view text);

}  // namespace serve::http
