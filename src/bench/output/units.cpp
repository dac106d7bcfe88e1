/*
 * Turns user-written text into picoseconds, hertz, bytes and real numbers, and picoseconds back
 * into text. Times and frequencies arrive as a number and a unit; the unit picks a power-of-ten
 * scale, and one integer routine applies it, refusing fractions finer than one step. Sizes and
 * exponents go through the integer parser instead. No state is kept between calls, and a parser
 * writes its result only when it answers true, so the caller's value survives a refusal.
 */
#include "bench/output/units.h"

#include <cstdlib>

#include "bench/output/text_format.h"

namespace bench {

namespace {

constexpr std::int64_t int64_max = 0x7FFFFFFFFFFFFFFF;

// Pads with leading zeros, so 5 becomes "000000005". The value must lie in 0 to 999,999,999: a
// tenth digit would make the unsigned subtraction wrap.
std::string nine_digits(std::int64_t value) {
    std::string digits = unsigned_to_text(static_cast<std::uint64_t>(value), 10);
    return std::string(9 - digits.size(), '0') + digits;
}

// Multiplies or adds without overflow, answering false instead.
bool checked_mul(std::int64_t a, std::int64_t b, std::int64_t& out) {
    // Tested by division beforehand, because signed overflow is undefined. The test holds only for
    // operands that are not negative, which is all that scaled_decimal passes.
    if (a != 0 && b > int64_max / a) return false;
    out = a * b;
    return true;
}

bool checked_add(std::int64_t a, std::int64_t b, std::int64_t& out) {
    if (b > int64_max - a) return false;
    out = a + b;
    return true;
}

// A non-negative decimal "123.456" scaled by scale, which must come out whole.
bool scaled_decimal(const std::string& number, std::int64_t scale, std::int64_t& out) {
    std::size_t point = number.find('.');
    // Without a point, find answers npos and substr takes the whole text. ".5" and "5." both pass,
    // while a lone point is refused below. A sign or a second point fails the digit tests.
    std::string whole = number.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    std::int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        if (!checked_mul(value, 10, value) || !checked_add(value, c - '0', value)) return false;
    }
    if (!checked_mul(value, scale, value)) return false;
    // What the next fraction digit is worth. "12.5" at scale 1,000,000 starts as 12,000,000; place
    // drops to 100,000 and the digit 5 adds 500,000, giving 12,500,000.
    std::int64_t place = scale;
    for (char c : fraction) {
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // The scales are powers of ten, so this means place has come down to 1. Further zeros
        // change nothing and pass: "1.000" at scale 1 is 1, but "0.5" is refused.
        if (place % 10 != 0) {
            if (digit != 0) return false;  // finer than the smallest step
            continue;
        }
        place /= 10;
        if (!checked_add(value, digit * place, value)) return false;
    }
    out = value;
    return true;
}

// Exact powers of ten that a double holds without rounding.
double power_of_ten(int exponent) {
    // Exact only up to 10^22, the largest power of ten a double holds exactly; parse_real keeps
    // its exponents within that.
    double value = 1.0;
    for (int i = 0; i < exponent; ++i) value *= 10.0;
    return value;
}

}  // namespace

std::string time_column(SimTime time) {
    std::string sign = time < 0 ? "-" : "";
    // Negated as unsigned, since the lowest signed value has no positive counterpart.
    std::uint64_t magnitude = time < 0 ? 0 - static_cast<std::uint64_t>(time)
                                       : static_cast<std::uint64_t>(time);
    std::uint64_t ms = magnitude / static_cast<std::uint64_t>(ps_per_ms);
    std::uint64_t rest = magnitude % static_cast<std::uint64_t>(ps_per_ms);
    std::string text = sign + unsigned_to_text(ms, 10) + "." +
                       nine_digits(static_cast<std::int64_t>(rest)) + " ms";
    // Sixteen characters fit up to 999.999999999 ms, or two whole digits after a minus sign.
    // Longer text is left uncut and sticks out of the column.
    if (text.size() < 16) text.insert(0, 16 - text.size(), ' ');
    return text;
}

std::string time_text(SimTime time) {
    // Zero is below every larger unit, so the loop would show it as "0 ps".
    if (time == 0) return "0 s";
    std::string sign = time < 0 ? "-" : "";
    std::uint64_t magnitude = time < 0 ? 0 - static_cast<std::uint64_t>(time)
                                       : static_cast<std::uint64_t>(time);
    struct Unit { std::uint64_t ps; const char* name; int decimals; };
    // Largest first, as the first unit that fits wins. decimals is the number of digits a
    // remainder can have, so it must match the zeros in ps.
    const Unit units[] = {{static_cast<std::uint64_t>(ps_per_s), "s", 12}, {static_cast<std::uint64_t>(ps_per_ms), "ms", 9},
                          {static_cast<std::uint64_t>(ps_per_us), "us", 6}, {static_cast<std::uint64_t>(ps_per_ns), "ns", 3},
                          {1, "ps", 0}};
    for (const Unit& unit : units) {
        if (magnitude < unit.ps && unit.ps != 1) continue;
        std::string text = sign + unsigned_to_text(magnitude / unit.ps, 10);
        std::uint64_t rest = magnitude % unit.ps;
        if (rest != 0) {
            std::string digits = unsigned_to_text(rest, 10);
            // Restores the zeros that the integer text lacks: 1,005 ps is 1 ns and a rest of 5,
            // which becomes "005" and so "1.005 ns".
            digits.insert(0, static_cast<std::size_t>(unit.decimals) - digits.size(), '0');
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
            text += "." + digits;
        }
        return text + " " + unit.name;
    }
    return sign + unsigned_to_text(magnitude, 10) + " ps";
}

// Checks no syntax: "1.2.3" goes whole into number for the parser to refuse. A blank after the
// number stays at the front of unit, where the unit comparisons do not match it.
void split_number_unit(const std::string& text, std::string& number, std::string& unit) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' ||
                               (i == 0 && (text[i] == '-' || text[i] == '+')))) {
        ++i;
    }
    number = text.substr(0, i);
    unit = text.substr(i);
}

// Keep in step with the units in parse_time. The two escaped bytes are the micro sign in UTF-8.
bool is_time_unit(const std::string& unit) {
    return unit == "ps" || unit == "ns" || unit == "us" || unit == "\xC2\xB5s" || unit == "ms" ||
           unit == "s";
}

bool parse_time(const std::string& number, const std::string& unit, SimTime& out) {
    SimTime scale = 0;
    if (unit == "ps") scale = 1;
    else if (unit == "ns") scale = ps_per_ns;
    else if (unit == "us" || unit == "\xC2\xB5s") scale = ps_per_us;
    else if (unit == "ms") scale = ps_per_ms;
    else if (unit == "s") scale = ps_per_s;
    else return false;
    SimTime value = 0;
    if (!scaled_decimal(number, scale, value) || value >= time_range_end) return false;
    out = value;
    return true;
}

bool is_frequency_unit(const std::string& unit) {
    return unit == "Hz" || unit == "kHz" || unit == "MHz";
}

// Fractions are fine where whole hertz come out: "3.6864" with "MHz" gives 3,686,400, while "0.5"
// with "Hz" is refused.
bool parse_frequency(const std::string& number, const std::string& unit, std::int64_t& out) {
    std::int64_t scale = 0;
    if (unit == "Hz") scale = 1;
    else if (unit == "kHz") scale = 1000;
    else if (unit == "MHz") scale = 1000000;
    else return false;
    return scaled_decimal(number, scale, out);
}

bool parse_integer(const std::string& text, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    // Needs at least one character after the prefix; a bare "0x" is read as decimal and fails at
    // the x. A leading zero alone does not mean octal: "010" is 10.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
        base = 2;
        i += 2;
    }
    if (i >= text.size()) return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (digit >= base) return false;
        // Solved for value, so that value * base + digit is known to fit in 64 bits before it is
        // computed.
        if (value > (0xFFFFFFFFFFFFFFFFULL - digit) / base) return false;
        value = value * base + digit;
    }
    if (negative) {
        // The negative side reaches one further than the positive, to 2^63, so the lowest 64-bit
        // integer is accepted.
        if (value > 0x8000000000000000ULL) return false;
        out = static_cast<std::int64_t>(0 - value);
    } else {
        if (value > static_cast<std::uint64_t>(int64_max)) return false;
        out = static_cast<std::int64_t>(value);
    }
    return true;
}

bool parse_size(const std::string& text, std::uint64_t& out) {
    struct Suffix {
        const char* text;
        std::int64_t scale;
    };
    static const Suffix suffixes[] = {
        {"", 1},
        {"K", std::int64_t{1} << 10}, {"KiB", std::int64_t{1} << 10}, {"k", std::int64_t{1} << 10}, {"kB", 1000},
        {"M", std::int64_t{1} << 20}, {"MiB", std::int64_t{1} << 20}, {"MB", 1000000},
        {"G", std::int64_t{1} << 30}, {"GiB", std::int64_t{1} << 30}, {"GB", 1000000000},
    };
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Signs are refused here, so value below is never negative. "0x10" fails too, as its unit
    // would be "x10".
    if (digits == 0) return false;
    const std::string unit = text.substr(digits);
    for (const Suffix& suffix : suffixes) {
        if (unit != suffix.text) continue;
        std::int64_t value = 0;
        // Dividing the limit keeps the product below from overflowing. "64k" gives 65,536 and
        // "64kB" 64,000.
        if (!parse_integer(text.substr(0, digits), value) || value > INT64_MAX / suffix.scale) return false;
        out = static_cast<std::uint64_t>(value * suffix.scale);
        return true;
    }
    return false;
}

bool parse_real(const std::string& text_in, double& out) {
    std::string text = text_in;
    // Must go before the prefix is looked for, so that "3.6864MHz" ends in M.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "Hz") == 0) text.resize(text.size() - 2);
    int prefix_exponent = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'p': prefix_exponent = -12; break;
            case 'n': prefix_exponent = -9; break;
            case 'u': prefix_exponent = -6; break;
            case 'm': prefix_exponent = -3; break;
            case 'k': prefix_exponent = 3; break;
            case 'M': prefix_exponent = 6; break;
            case 'G': prefix_exponent = 9; break;
            default: break;
        }
        if (prefix_exponent != 0) text.pop_back();
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t mantissa = 0;
    int digits = 0;
    int exponent = prefix_exponent;
    bool any_digit = false;
    bool seen_point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        // Leading zeros use up none of the eighteen digits, but after the point they still shift
        // the exponent: "0.005" becomes mantissa 5, exponent -3.
        if (mantissa == 0 && c == '0') {
            if (seen_point) --exponent;
            continue;
        }
        // Eighteen digits always fit in the mantissa. Later ones after the point are dropped.
        if (digits < 18) {
            mantissa = mantissa * 10 + (c - '0');
            ++digits;
            if (seen_point) --exponent;
        } else if (!seen_point) {
            ++exponent;  // digits past the eighteenth only scale the value
        }
    }
    if (!any_digit) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::int64_t e = 0;
        // The bound keeps the sum with the prefix small; an empty exponent, as in "1e", is refused
        // by parse_integer.
        if (!parse_integer(text.substr(i + 1), e) || e > 400 || e < -400) return false;
        exponent += static_cast<int>(e);
        i = text.size();
    }
    if (i != text.size()) return false;
    double value = 0.0;
    // Up to 15 digits and powers to 10^22 are exact as doubles, so one multiplication or division
    // rounds once. "3.6864M" is 36864 with exponent 2, hence 3,686,400. Negative exponents divide
    // because 0.1 and its powers are not exact.
    if (mantissa == 0) {
        value = 0.0;
    } else if (digits <= 15 && exponent >= 0 && exponent <= 22) {
        value = static_cast<double>(mantissa) * power_of_ten(exponent);
    } else if (digits <= 15 && exponent < 0 && exponent >= -22) {
        value = static_cast<double>(mantissa) / power_of_ten(-exponent);
    } else {
        // Outside the exactly representable range: let the C library convert the
        // normalised text.
        std::string normal = signed_to_text(mantissa) + "e" + signed_to_text(exponent);
        // The text has no decimal point, so the locale's choice of one cannot matter.
        value = std::strtod(normal.c_str(), nullptr);
    }
    out = negative ? -value : value;
    return true;
}

}  // namespace bench
