/*
 * Turns a POST body into the text of one ctl step, in two stages. parse_form() splits and decodes
 * the body into fields with unique names; then pin_step(), serial_step() or run_step() picks the
 * fields it needs, checks them and writes the step. Words that stand bare in a step are held to a
 * few characters and serial text is quoted, so that a value cannot add words to the step. A failed
 * check returns false with the reason in error and leaves step as it was.
 */
#include "serve/http/page_request.h"

namespace serve::http {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The %-escapes and '+' of one name or value decoded.
bool decode_part(std::string_view part, std::string& out, std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // A digit past the end counts as -1, so "%4" fails just as "%zz" does. "%41" gives 4 *
            // 16 + 1 = 65, the letter A.
            const int high = i + 1 < part.size() ? hex_digit(part[i + 1]) : -1;
            const int low = i + 2 < part.size() ? hex_digit(part[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = "a % not followed by two hex digits";
                return false;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        // Tested after decoding, so that %0A is refused like a raw newline.
        if (byte < 0x20 || byte == 0x7F) {
            error = "a control character in a field";
            return false;
        }
        out.push_back(c);
    }
    return true;
}

// A name or a word of a step: letters, digits, '_' and '.', at most max long.
bool is_word(const std::string& text, std::size_t max) {
    // An empty word would leave a gap in the step, so it fails too.
    if (text.empty() || text.size() > max) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool word_field(const std::vector<FormField>& fields, const char* name, std::size_t max, std::string& value,
                std::string& error) {
    const std::string* found = form_value(fields, name);
    if (found == nullptr) {
        error = std::string("no field ") + name;
        return false;
    }
    if (!is_word(*found, max)) {
        error = std::string("field ") + name + " needs letters, digits, _ and . (at most " + std::to_string(max) + ")";
        return false;
    }
    value = *found;
    return true;
}

}  // namespace

bool parse_form(std::string_view body, std::vector<FormField>& fields, std::string& error) {
    // When parsing fails, fields may still hold those read before the error.
    fields.clear();
    if (body.size() > max_form_body) {
        error = "a body of " + std::to_string(body.size()) + " bytes; at most " + std::to_string(max_form_body);
        return false;
    }
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('&', at);
        // The last pair has no '&' after it: end becomes the body's size, and at, one past that,
        // ends the loop.
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(at, end - at);
        at = end + 1;
        // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are passed over and do not count
        // as fields.
        if (pair.empty()) continue;
        if (fields.size() == max_form_fields) {
            error = "more than " + std::to_string(max_form_fields) + " fields";
            return false;
        }
        // The first '=' splits the pair, so "a=b=c" has the value "b=c". Without one, substr takes
        // the whole pair as the name and the value stays empty.
        const std::size_t equals = pair.find('=');
        FormField field;
        if (!decode_part(pair.substr(0, equals), field.name, error)) return false;
        if (equals != std::string_view::npos && !decode_part(pair.substr(equals + 1), field.value, error)) return false;
        if (field.name.empty()) {
            error = "a field without a name";
            return false;
        }
        // form_value() returns the first match, so a second value would be ignored without a word.
        // Names are compared decoded: "pin" and "p%69n" are the same field.
        if (form_value(fields, field.name) != nullptr) {
            error = "the field " + field.name.substr(0, 32) + " twice";
            return false;
        }
        fields.push_back(std::move(field));
    }
    return true;
}

const std::string* form_value(const std::vector<FormField>& fields, std::string_view name) {
    for (const FormField& field : fields) {
        if (field.name == name) return &field.value;
    }
    return nullptr;
}

bool pin_step(const std::vector<FormField>& fields, std::string& step, std::string& error) {
    std::string chip;
    std::string pin;
    std::string drive;
    // The first field that fails ends the chain, so error speaks of that one.
    if (!word_field(fields, "chip", 32, chip, error) || !word_field(fields, "pin", 16, pin, error) ||
        !word_field(fields, "drive", 8, drive, error)) {
        return false;
    }
    if (drive != "high" && drive != "low" && drive != "none") {
        error = "field drive needs high, low or none";
        return false;
    }
    step = "set " + chip + "." + pin + " " + drive;
    return true;
}

bool serial_step(const std::vector<FormField>& fields, std::string& step, std::string& error) {
    std::string mcu;
    if (!word_field(fields, "mcu", 32, mcu, error)) return false;
    const std::string* text = form_value(fields, "text");
    if (text == nullptr) {
        error = "no field text";
        return false;
    }
    if (text->size() > max_serial_text) {
        error = "field text holds " + std::to_string(text->size()) + " bytes; at most " + std::to_string(max_serial_text);
        return false;
    }
    step = "serial " + mcu + " \"";
    for (char c : *text) {
        // A quote inside the text would end it early: a"b goes out as "a\"b". The size limit above
        // counts bytes before these backslashes.
        if (c == '"' || c == '\\') step += '\\';
        step += c;
    }
    step += '"';
    return true;
}

bool run_step(const std::vector<FormField>& fields, std::string& step, std::string& error) {
    std::string time;
    // Only the characters are checked: "10ms" and "abc" both pass, and whether it is a time is
    // left to whoever runs the step.
    if (!word_field(fields, "time", 16, time, error)) return false;
    step = "wait " + time;
    return true;
}

}  // namespace serve::http
