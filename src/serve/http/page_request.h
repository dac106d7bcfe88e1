#pragma once

// What the page's POST requests carry: a form body ("chip=U1&pin=GP0.0&drive=low", as a
// browser encodes one), read into fields, and the ctl step each request stands for.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace serve::http {

struct FormField {
    std::string name;
    std::string value;
};

// The largest body the page's requests take, and the most fields in one.
constexpr std::size_t max_form_body = 4096;
constexpr std::size_t max_form_fields = 8;

// Reads an application/x-www-form-urlencoded body; false with a one-line error for one that
// is too long, has too many fields, a bad %-escape, a control character or a field twice.
bool parse_form(std::string_view body, std::vector<FormField>& fields, std::string& error);

// The value of the field name; nullptr when there is none.
const std::string* form_value(const std::vector<FormField>& fields, std::string_view name);

// chip, pin and drive (high, low or none): the step "set CHIP.PIN DRIVE".
bool pin_step(const std::vector<FormField>& fields, std::string& step, std::string& error);
// time ("10ms", "1.5s"): the step "wait TIME".
bool run_step(const std::vector<FormField>& fields, std::string& step, std::string& error);
// mcu and text (printable, at most max_serial_text bytes): the step "serial MCU "TEXT"", the
// text quoted as a scenario quotes it.
constexpr std::size_t max_serial_text = 256;
bool serial_step(const std::vector<FormField>& fields, std::string& step, std::string& error);

}  // namespace serve::http
