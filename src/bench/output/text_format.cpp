/*
 * Turns numbers, pin levels and foreign text into printable strings. format_va walks the format
 * once: plain characters are copied, and at a % it reads flags, width, precision and length in
 * that order, then fetches the argument and lays it out with emit_number or emit_text. Arguments
 * have to be consumed with the type they were passed as, even where their value is not printed, or
 * the following ones would be misread. unsigned_to_text makes the digits for the integer forms,
 * and shown relies on utf8_length to decide which bytes it may copy.
 */
#include "bench/output/text_format.h"

#include <cstddef>
#include <cstring>

namespace bench {

namespace {

// A width or precision taken from the format or from an argument is capped, so that a
// careless "%999999999d" costs a little memory, not all of it.
constexpr int max_field = 4096;

struct FieldFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

int clamp_field(long value) {
    if (value < 0) return 0;
    if (value > max_field) return max_field;
    return static_cast<int>(value);
}

// Digits of a width or precision written in the format; stops growing at the cap.
int read_count(const char*& p) {
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits past the cap are still consumed, so p ends after the number. The value reaches at
        // most 4096 * 10 + 9 = 40969 before growth stops, which fits a 32-bit long; 99999 stops at
        // 9999 and is clamped to 4096. No digits give 0, so "%.d" means precision 0.
        if (value <= max_field) value = value * 10 + (*p - '0');
    }
    return clamp_field(value);
}

void pad(std::string& out, int count, char fill) {
    if (count > 0) out.append(static_cast<std::size_t>(count), fill);
}

// Lays out one converted number: sign or prefix, precision zeros, width padding.
void emit_number(std::string& out, const FieldFormat& field, const std::string& prefix,
                 std::string digits, bool zero_value) {
    if (field.precision >= 0) {
        // An explicit precision of 0 prints nothing for the value 0, as printf does.
        if (field.precision == 0 && zero_value) digits.clear();
        int missing = field.precision - static_cast<int>(digits.size());
        if (missing > 0) digits.insert(0, static_cast<std::size_t>(missing), '0');
    }
    // "%+06d" with 42 has length 3 and fill 3 and gives "+00042", the zeros after the sign;
    // "%6.3d" with 42 gives three spaces and "042". As in printf, left alignment and an explicit
    // precision each switch zero padding off.
    int length = static_cast<int>(prefix.size() + digits.size());
    int fill = field.width - length;
    if (field.left) {
        out += prefix;
        out += digits;
        pad(out, fill, ' ');
    } else if (field.zero && field.precision < 0) {
        out += prefix;
        pad(out, fill, '0');
        out += digits;
    } else {
        pad(out, fill, ' ');
        out += prefix;
        out += digits;
    }
}

void emit_text(std::string& out, const FieldFormat& field, const char* text, std::size_t length) {
    int fill = field.width - static_cast<int>(length);
    if (!field.left) pad(out, fill, ' ');
    out.append(text, length);
    if (field.left) pad(out, fill, ' ');
}

// Takes the list by reference so that the caller's position moves on. char and short arrive
// promoted to int, so they are read as int and narrowed afterwards: "%hhd" with 200 gives -56.
std::int64_t fetch_signed(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<signed char>(va_arg(args, int));
        case Length::Short: return static_cast<short>(va_arg(args, int));
        case Length::Long: return va_arg(args, long);
        case Length::LongLong: return va_arg(args, long long);
        case Length::IntMax: return va_arg(args, std::intmax_t);
        case Length::Size: return static_cast<std::int64_t>(va_arg(args, std::size_t));
        case Length::PtrDiff: return va_arg(args, std::ptrdiff_t);
        default: return va_arg(args, int);
    }
}

std::uint64_t fetch_unsigned(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<unsigned char>(va_arg(args, unsigned int));
        case Length::Short: return static_cast<unsigned short>(va_arg(args, unsigned int));
        case Length::Long: return va_arg(args, unsigned long);
        case Length::LongLong: return va_arg(args, unsigned long long);
        case Length::IntMax: return va_arg(args, std::uintmax_t);
        case Length::Size: return va_arg(args, std::size_t);
        case Length::PtrDiff: return static_cast<std::uint64_t>(va_arg(args, std::ptrdiff_t));
        default: return va_arg(args, unsigned int);
    }
}

}  // namespace

// base must be 2 to 16, the range the digit table covers. Digits are written from the end of the
// buffer backwards; 64 places suffice for the longest case, a 64-bit value in base 2. The loop
// runs at least once, so 0 gives "0".
std::string unsigned_to_text(std::uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[64];
    std::size_t at = sizeof buffer;
    do {
        buffer[--at] = digits[value % base];
        value /= base;
    } while (value != 0);
    return std::string(buffer + at, sizeof buffer - at);
}

std::string signed_to_text(std::int64_t value) {
    if (value < 0) {
        // Negate in unsigned arithmetic: the most negative value has no positive partner.
        return "-" + unsigned_to_text(0 - static_cast<std::uint64_t>(value), 10);
    }
    return unsigned_to_text(static_cast<std::uint64_t>(value), 10);
}

std::string hex_byte(std::uint32_t value) {
    // Only the low eight bits count, so 0x15A shows as "0x5A"; a single digit gets a leading zero,
    // 5 as "0x05".
    std::string digits = unsigned_to_text(value & 0xFFu, 16, true);
    return (digits.size() < 2 ? "0x0" : "0x") + digits;
}

std::string binary_byte(std::uint32_t value) {
    std::string digits = unsigned_to_text(value & 0xFFu, 2);
    return "0b" + std::string(8 - digits.size(), '0') + digits;
}

// Reads the first level as the highest bit: "01011010" runs through 0, 1, 2, 5, 11, 22, 45 to 90,
// shown as "0x5A". A level other than 0 or 1 drops the sum and returns the levels as given. An
// empty string gives "0x00".
std::string byte_text(const std::string& levels) {
    std::uint32_t value = 0;
    for (char c : levels) {
        if (c != '0' && c != '1') return "0b" + levels;
        value = value * 2 + (c == '1' ? 1u : 0u);
    }
    return hex_byte(value);
}

std::string format_va(const char* format, va_list args_in) {
    std::string out;
    if (format == nullptr) return out;
    va_list args;
    // Where va_list is an array type, the parameter has become a pointer and could not bind to the
    // va_list reference of the fetch functions; the copy can.
    va_copy(args, args_in);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        FieldFormat field;
        // Flags come in any order and may repeat. Zeros are taken here before the width is read,
        // so in "%08d" the 0 is a flag and 8 the width.
        for (;; ++p) {
            if (*p == '-') field.left = true;
            else if (*p == '+') field.plus = true;
            else if (*p == ' ') field.space = true;
            else if (*p == '#') field.alternate = true;
            else if (*p == '0') field.zero = true;
            else break;
        }
        if (*p == '*') {
            int width = va_arg(args, int);
            if (width < 0) {
                // A negative width argument means left alignment, -8 acting as in "%-8d". The
                // smallest int has no positive partner, so it goes straight to the cap.
                field.left = true;
                width = width == -2147483647 - 1 ? max_field : -width;
            }
            field.width = clamp_field(width);
            ++p;
        } else {
            field.width = read_count(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int precision = va_arg(args, int);
                // A negative precision argument counts as none given, which keeps zero padding in
                // force.
                field.precision = precision < 0 ? -1 : clamp_field(precision);
                ++p;
            } else {
                field.precision = read_count(p);
            }
        }
        Length length = Length::None;
        if (*p == 'h') {
            ++p;
            length = Length::Short;
            if (*p == 'h') { ++p; length = Length::Char; }
        } else if (*p == 'l') {
            ++p;
            length = Length::Long;
            if (*p == 'l') { ++p; length = Length::LongLong; }
        } else if (*p == 'j') { ++p; length = Length::IntMax; }
        else if (*p == 'z') { ++p; length = Length::Size; }
        else if (*p == 't') { ++p; length = Length::PtrDiff; }
        else if (*p == 'L') { ++p; length = Length::LongDouble; }

        char conversion = *p;
        if (conversion == '\0') {
            // A lone trailing '%' (or an unfinished conversion) is shown as written.
            out.append(start);
            break;
        }
        ++p;
        switch (conversion) {
            case '%': out += '%'; break;
            case 'd':
            case 'i': {
                std::int64_t value = fetch_signed(length, args);
                std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                                    : static_cast<std::uint64_t>(value);
                std::string prefix = value < 0 ? "-" : field.plus ? "+" : field.space ? " " : "";
                emit_number(out, field, prefix, unsigned_to_text(magnitude, 10), value == 0);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X':
            case 'b':
            case 'B': {
                std::uint64_t value = fetch_unsigned(length, args);
                unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8
                              : (conversion == 'b' || conversion == 'B') ? 2 : 16;
                std::string digits = unsigned_to_text(value, base, conversion == 'X');
                std::string prefix;
                // The prefix stays apart from the digits so that zero padding lands between them:
                // "%#06x" with 90 gives "0x005a". As in printf, 0 gets no prefix.
                if (field.alternate && value != 0) {
                    if (conversion == 'x') prefix = "0x";
                    else if (conversion == 'X') prefix = "0X";
                    else if (conversion == 'b') prefix = "0b";
                    else if (conversion == 'B') prefix = "0B";
                }
                // For octal the marker is itself a digit, so it is added before precision is
                // applied: 8 becomes "010", while 0 is not doubled.
                if (field.alternate && conversion == 'o' && digits[0] != '0') digits.insert(0, "0");
                emit_number(out, field, prefix, digits, value == 0);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                emit_text(out, field, &c, 1);
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text == nullptr) text = "(null)";
                std::size_t n = 0;
                // With a precision the text need not be terminated within that many bytes.
                if (field.precision >= 0) {
                    while (n < static_cast<std::size_t>(field.precision) && text[n] != '\0') ++n;
                } else {
                    n = std::strlen(text);
                }
                emit_text(out, field, text, n);
                break;
            }
            case 'p': {
                (void)va_arg(args, void*);
                emit_text(out, field, "(pointer)", 9);
                break;
            }
            case 'n': (void)va_arg(args, void*); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // double and long double may be passed in different sizes and places, so the
                // modifier decides the type to consume. "%.2f V, %d" with 1.5 and 7 gives "%.2f V,
                // 7".
                if (length == Length::LongDouble) (void)va_arg(args, long double);
                else (void)va_arg(args, double);
                out.append(start, static_cast<std::size_t>(p - start));
                break;
            default:
                // Not a conversion: copy it and consume nothing.
                out.append(start, static_cast<std::size_t>(p - start));
                break;
        }
    }
    va_end(args);
    return out;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_va(format, args);
    va_end(args);
    return text;
}

std::size_t utf8_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Bytes 80 to BF only continue a sequence, and C0, C1 and F5 upwards start no valid one, so
    // all of these give 0.
    std::size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    else if (first >= 0xE0 && first <= 0xEF) length = 3;
    else if (first >= 0xF0 && first <= 0xF4) length = 4;
    else return 0;
    // A sequence cut off by the end of the text counts as none, and this test keeps the reads
    // below in bounds.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms and values past U+10FFFF or in the surrogate range are not UTF-8.
    if (first == 0xE0 && byte(at + 1) < 0xA0) return 0;
    if (first == 0xED && byte(at + 1) > 0x9F) return 0;
    if (first == 0xF0 && byte(at + 1) < 0x90) return 0;
    // F4 90 would begin U+110000, one past the last code point.
    if (first == 0xF4 && byte(at + 1) > 0x8F) return 0;
    return length;
}

std::string shown(const std::string& text, std::size_t max_bytes) {
    static const char byte_order_mark[] = "\xEF\xBB\xBF";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The limit counts bytes read, not bytes written, and is tested between characters: a
        // sequence begun before it is copied whole, and escapes may make the result longer.
        if (i >= max_bytes) {
            out += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Tested before the general UTF-8 branch, which would accept the mark and copy it unseen.
        // It is escaped wherever it stands, not just at the start.
        if (text.compare(i, 3, byte_order_mark) == 0) {
            out += "\\uFEFF";
            i += 3;
        } else if (c == '\\') {
            // Doubling tells a backslash in the text from one that begins an escape.
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t length = c >= 0x80 ? utf8_length(text, i) : 0; length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\\x" + unsigned_to_text(c, 16, true).insert(0, c < 0x10 ? "0" : "");
            ++i;
        }
    }
    return out;
}

}  // namespace bench
