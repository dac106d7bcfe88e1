#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace bench {

// printf-style expansion done by the bench itself, so that the log and the popup read the
// same on every platform whatever its C library does with widths, 64-bit values or "%b".
// Understood: flags - + space # 0, width and precision (numbers or *), length modifiers
// hh h l ll j z t L, conversions d i u o x X b c s %. Floating-point conversions (f e g a)
// consume their double and are copied unexpanded; %p consumes its pointer and shows
// "(pointer)"; %n consumes its pointer and writes nothing.
std::string format_va(const char* format, va_list args);
std::string format_text(const char* format, ...);

// Integer-to-text helpers shared by the rest of the bench.
std::string unsigned_to_text(std::uint64_t value, unsigned base, bool upper = false);
std::string signed_to_text(std::int64_t value);
std::string hex_byte(std::uint32_t value);     // "0x5A"
std::string binary_byte(std::uint32_t value);  // "0b01011010"
// Eight levels ('0' '1' 'z' 'x' '?') as a byte where all are 0 or 1 ("0x5A"), else as
// levels ("0b0101zzzz").
std::string byte_text(const std::string& levels);

// The length of the UTF-8 sequence that starts text[at] (a byte of 0x80 or more), or 0
// where none does.
std::size_t utf8_length(const std::string& text, std::size_t at);

// Text from a user's file as a message shows it: control characters, DEL and bytes that are
// not UTF-8 as \xNN, a byte-order mark as \uFEFF, a backslash doubled; beyond max_bytes of
// the text, "..." stands for the rest.
std::string shown(const std::string& text, std::size_t max_bytes = 60);

}  // namespace bench
