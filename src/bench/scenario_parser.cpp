#include "bench/scenario.h"

#include <cstring>

#include "bench/part_pins.h"
#include "bench/text_format.h"
#include "bench/units.h"

namespace bench {

namespace {

struct Token {
    std::string text;
    int column = 0;
    bool quoted = false;
};

bool is_identifier(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

const char* const bus_user_names[] = {"GP0", "GP1", "DI", "DO"};

bool is_bus_name(const std::string& name) {
    for (const char* bus : bus_user_names) {
        if (name == bus) return true;
    }
    return false;
}

// The pin's name as the part's user names go, or "" if the part has no such pin.
std::string pin_user_name(const std::string& name) {
    if (name == "INT" || name == "$INT$") return "INT";
    for (const char* pin : part_pin_names) {
        if (name == pin && name != "$INT$") return name;
    }
    return "";
}

const char* const keywords[] = {"chip", "option", "set", "expect", "wait", "run", "at", "i2c",
                                "raw", "popup", "note", "speed", "log", "breaks", "period"};

class Parser {
public:
    Parser(Scenario& scenario, ParseError& error) : scenario_(scenario), error_(error) {}

    bool parse(const std::string& text);

private:
    bool tokenize(const std::string& line);
    bool parse_line();
    bool parse_chip();
    bool parse_option();
    bool parse_step(Step& step, bool scheduled);
    bool parse_set(Step& step);
    bool parse_expect(Step& step);
    bool parse_i2c(Step& step);
    bool parse_raw(Step& step);
    bool parse_popup(Step& step);
    bool parse_note(Step& step);

    std::size_t number_and_unit(bool (*is_unit)(const std::string&), std::string& number, std::string& unit) const;
    bool read_time(SimTime& out, const char* what);
    bool read_byte(std::uint8_t& out, const char* what);
    bool read_count(std::int64_t& out, std::int64_t low, std::int64_t high, const char* what);
    bool read_signal(Step& step, bool& is_bus);
    bool read_chip(int& chip, const char* what);
    bool read_bus_pattern(std::string& pattern);
    bool read_pin_pattern(std::string& pattern);
    bool expect_end();

    bool fail(int column, const std::string& message) {
        error_.line = line_;
        error_.column = column;
        error_.message = message;
        return false;
    }
    bool fail_expected(const std::string& expected) {
        return fail(column_here(), "expected " + expected + ", found " + found_here());
    }
    int column_here() const { return at_end() ? end_column_ : tokens_[pos_].column; }
    std::string found_here() const {
        return at_end() ? "the end of the line" : "\"" + tokens_[pos_].text + "\"";
    }
    bool at_end() const { return pos_ >= tokens_.size(); }
    const Token& peek() const { return tokens_[pos_]; }
    bool peek_is(const char* word) const { return !at_end() && !peek().quoted && peek().text == word; }

    Scenario& scenario_;
    ParseError& error_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int line_ = 0;
    int end_column_ = 1;
    bool steps_started_ = false;
};

bool Parser::parse(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++line_;
        if (!tokenize(line)) return false;
        if (!tokens_.empty() && !parse_line()) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (scenario_.chips.empty()) {
        line_ = 1;
        return fail(1, "expected at least one chip, placed with a line such as: chip U1 address 0x20");
    }
    return true;
}

bool Parser::tokenize(const std::string& line) {
    tokens_.clear();
    pos_ = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '#') break;
        Token token;
        token.column = static_cast<int>(i) + 1;
        // A word runs to the next blank; a quoted part inside it may hold blanks and '#'.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] == '#' && !token.quoted) break;
            if (line[i] == '"') {
                token.quoted = true;
                ++i;
                while (i < line.size() && line[i] != '"') {
                    if (line[i] == '\\' && i + 1 < line.size()) ++i;
                    token.text += line[i++];
                }
                if (i >= line.size()) {
                    return fail(token.column, "expected a closing quote for the text that starts here");
                }
                ++i;
                continue;
            }
            token.text += line[i++];
        }
        tokens_.push_back(token);
        if (i < line.size() && line[i] == '#') break;
    }
    end_column_ = static_cast<int>(line.size()) + 1;
    // The end of the line for messages: just after the last token, not after a comment.
    if (!tokens_.empty()) {
        std::size_t hash = line.find('#', static_cast<std::size_t>(tokens_.back().column - 1) + tokens_.back().text.size());
        if (hash != std::string::npos && !tokens_.back().quoted) end_column_ = static_cast<int>(hash) + 1;
    }
    return true;
}

bool Parser::expect_end() {
    if (at_end()) return true;
    return fail(column_here(), "expected the end of the line, found " + found_here());
}

bool Parser::parse_line() {
    if (peek_is("chip")) return parse_chip();
    if (peek_is("option")) return parse_option();
    Step step;
    step.line = line_;
    if (peek_is("at")) {
        ++pos_;
        step.scheduled = true;
        if (!read_time(step.at, "the time at which the step runs")) return false;
        if (!(peek_is("set") || peek_is("expect") || peek_is("popup") || peek_is("note"))) {
            return fail_expected("set, expect, popup or note after the time of \"at\"");
        }
    }
    std::size_t first = pos_;
    if (!parse_step(step, step.scheduled)) return false;
    for (std::size_t i = first; i < tokens_.size(); ++i) {
        if (!step.source.empty()) step.source += ' ';
        step.source += tokens_[i].quoted ? "\"" + tokens_[i].text + "\"" : tokens_[i].text;
    }
    steps_started_ = true;
    scenario_.steps.push_back(step);
    return true;
}

bool Parser::parse_chip() {
    int chip_column = peek().column;
    ++pos_;
    if (steps_started_) {
        return fail(chip_column, "expected a step: chips are placed before the first step, so move this chip line above it");
    }
    ChipLine chip;
    chip.line = line_;
    if (at_end() || peek().quoted || !is_identifier(peek().text)) {
        return fail_expected("a chip name such as U1 (letters, digits and _)");
    }
    std::string name = peek().text;
    if (is_bus_name(name) || !pin_user_name(name).empty()) {
        return fail(column_here(), "expected a chip name, found the pin or bus name \"" + name + "\"");
    }
    for (const char* keyword : keywords) {
        if (name == keyword) return fail(column_here(), "expected a chip name, found the word \"" + name + "\", which steps use");
    }
    for (const ChipLine& other : scenario_.chips) {
        if (other.name == name) {
            return fail(column_here(), "expected a new chip name; \"" + name + "\" is placed on line " + signed_to_text(other.line));
        }
    }
    chip.name = name;
    ++pos_;
    if (!peek_is("address")) return fail_expected("\"address\" and the chip's I2C address, 0x20 to 0x27");
    ++pos_;
    std::int64_t address = 0;
    if (at_end() || !parse_integer(peek().text, address) || address < 0x20 || address > 0x27) {
        return fail_expected("the chip's I2C address, 0x20 to 0x27 (set by its pins A0 to A2)");
    }
    for (const ChipLine& other : scenario_.chips) {
        if (other.address == address) {
            return fail(column_here(), "expected a free address; " + hex_byte(static_cast<std::uint32_t>(address)) +
                                           " is taken by " + other.name + " on line " + signed_to_text(other.line));
        }
    }
    chip.address = static_cast<std::uint8_t>(address);
    ++pos_;
    if (peek_is("start")) {
        ++pos_;
        if (!read_time(chip.start, "the time at which the chip starts")) return false;
    }
    while (!at_end()) {
        const Token& token = peek();
        std::size_t equals = token.text.find('=');
        std::string key = token.text.substr(0, equals);
        if (equals == std::string::npos || !is_identifier(key)) {
            return fail_expected("a property such as TRACE_WR=2 or CLOCK=3.6864MHz, or start TIME after the address");
        }
        std::string value = token.text.substr(equals + 1);
        if (value.empty()) return fail(token.column + static_cast<int>(equals) + 1, "expected a value after \"" + key + "=\"");
        for (const Property& other : chip.properties) {
            if (other.name == key) return fail(token.column, "expected each property once; " + key + " is given twice");
        }
        chip.properties.push_back(Property{key, value, line_, token.column + static_cast<int>(equals) + 1, false});
        ++pos_;
    }
    scenario_.chips.push_back(chip);
    return true;
}

bool Parser::parse_option() {
    ++pos_;
    if (peek_is("continue-on-break")) {
        scenario_.continue_on_break = true;
        ++pos_;
        return expect_end();
    }
    return fail_expected("an option: continue-on-break");
}

bool Parser::parse_step(Step& step, bool scheduled) {
    if (at_end()) return fail_expected("a step");
    std::string word = peek().quoted ? "" : peek().text;
    if (word == "set") return parse_set(step);
    if (word == "expect") return parse_expect(step);
    if (word == "popup") return parse_popup(step);
    if (word == "note") return parse_note(step);
    (void)scheduled;
    if (word == "wait") {
        ++pos_;
        step.kind = StepKind::Wait;
        return read_time(step.time, "how long to wait, such as 20ms") && expect_end();
    }
    if (word == "run") {
        ++pos_;
        step.kind = StepKind::RunUntil;
        return read_time(step.time, "the time until which the run goes on, such as 40ms") && expect_end();
    }
    if (word == "i2c") return parse_i2c(step);
    if (word == "raw") return parse_raw(step);
    return fail_expected("a step: chip, set, expect, wait, run, at, i2c, raw, popup, note or option");
}

// A number and its unit, written together ("20ms") or apart ("20 ms"); answers how many
// tokens they take.
std::size_t Parser::number_and_unit(bool (*is_unit)(const std::string&), std::string& number, std::string& unit) const {
    split_number_unit(peek().text, number, unit);
    if (unit.empty() && pos_ + 1 < tokens_.size() && is_unit(tokens_[pos_ + 1].text)) {
        unit = tokens_[pos_ + 1].text;
        return 2;
    }
    return 1;
}

bool Parser::read_time(SimTime& out, const char* what) {
    if (at_end()) return fail_expected(std::string(what) + " with its unit (ps, ns, us, ms or s)");
    std::string number;
    std::string unit;
    std::size_t used = number_and_unit(is_time_unit, number, unit);
    if (number.empty() || number[0] == '-' || number[0] == '+' || !is_time_unit(unit)) {
        return fail_expected(std::string(what) + " with its unit (ps, ns, us, ms or s)");
    }
    if (!parse_time(number, unit, out)) {
        return fail(column_here(), "expected " + std::string(what) +
                                       " that is a whole number of picoseconds and below 9,000,000 s, found " + found_here());
    }
    pos_ += used;
    return true;
}

bool Parser::read_count(std::int64_t& out, std::int64_t low, std::int64_t high, const char* what) {
    std::int64_t value = 0;
    if (at_end() || !parse_integer(peek().text, value) || value < low || value > high) {
        return fail_expected(std::string(what) + " (" + signed_to_text(low) + " to " + signed_to_text(high) + ")");
    }
    out = value;
    ++pos_;
    return true;
}

bool Parser::read_byte(std::uint8_t& out, const char* what) {
    std::int64_t value = 0;
    if (at_end() || !parse_integer(peek().text, value) || value < 0 || value > 255) {
        return fail_expected(std::string(what) + ", a byte such as 0x5A, 90 or 0b01011010");
    }
    out = static_cast<std::uint8_t>(value);
    ++pos_;
    return true;
}

bool Parser::read_chip(int& chip, const char* what) {
    if (!at_end()) {
        for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
            if (peek().text == scenario_.chips[i].name) {
                chip = static_cast<int>(i);
                ++pos_;
                return true;
            }
        }
    }
    std::string names;
    for (const ChipLine& c : scenario_.chips) names += (names.empty() ? "" : ", ") + c.name;
    return fail_expected(std::string(what) + (names.empty() ? "" : " (" + names + ")"));
}

// "GP0.3", "INT", "U1.GP0.3", "GP1", "U2.DO"; a scenario with one chip may leave out the name.
bool Parser::read_signal(Step& step, bool& is_bus) {
    if (at_end() || peek().quoted) return fail_expected("a pin such as GP0.3 or INT, or a bus such as GP1");
    std::string text = peek().text;
    int chip = -1;
    std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
        std::string prefix = text.substr(0, dot);
        for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
            if (scenario_.chips[i].name == prefix) chip = static_cast<int>(i);
        }
        if (chip >= 0) text = text.substr(dot + 1);
    }
    if (is_bus_name(text)) {
        is_bus = true;
    } else if (!pin_user_name(text).empty()) {
        is_bus = false;
        text = pin_user_name(text);
    } else {
        return fail_expected("a pin (S SR P DI_S DO_S HOLD INT TP GP0.0-GP0.7 GP1.0-GP1.7 DI0-DI7 DO0-DO7) or a bus (GP0 GP1 DI DO)");
    }
    if (chip < 0) {
        if (scenario_.chips.size() > 1) {
            return fail(column_here(), "expected the chip's name before the pin, as in " + scenario_.chips[0].name + "." + text +
                                           ": " + signed_to_text(static_cast<std::int64_t>(scenario_.chips.size())) + " chips are placed");
        }
        if (scenario_.chips.empty()) {
            return fail(column_here(), "expected a chip line before the first step, such as: chip U1 address 0x20");
        }
        chip = 0;
    }
    step.chip = chip;
    step.signal = text;
    ++pos_;
    return true;
}

bool Parser::read_pin_pattern(std::string& pattern) {
    if (!at_end()) {
        const std::string& t = peek().text;
        if (t == "high" || t == "1") pattern = "1";
        else if (t == "low" || t == "0") pattern = "0";
        else if (t == "z" || t == "floating") pattern = "z";
        else if (t == "x" || t == "contention") pattern = "x";
        if (!pattern.empty()) {
            ++pos_;
            return true;
        }
    }
    return fail_expected("a level: high, low, z (floating) or x (driven both ways)");
}

// A byte (0x5A, 90, 0b01011010) or eight levels "0b0101zzzz" with 0 1 z x and ? for any.
bool Parser::read_bus_pattern(std::string& pattern) {
    if (!at_end()) {
        const std::string& t = peek().text;
        if (t == "z" || t == "x") {
            pattern = std::string(8, t[0]);
            ++pos_;
            return true;
        }
        if (t.size() == 10 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) {
            std::string bits = t.substr(2);
            bool ok = true;
            for (char& c : bits) {
                if (c == 'Z') c = 'z';
                if (c == 'X') c = 'x';
                if (c != '0' && c != '1' && c != 'z' && c != 'x' && c != '?') ok = false;
            }
            if (ok) {
                pattern = bits;
                ++pos_;
                return true;
            }
        }
        std::int64_t value = 0;
        if (parse_integer(t, value) && value >= 0 && value <= 255) {
            pattern = binary_byte(static_cast<std::uint32_t>(value)).substr(2);
            ++pos_;
            return true;
        }
    }
    return fail_expected("a byte such as 0x5A, or eight levels such as 0b0101zzzz (0 1 z x, ? for any)");
}

bool Parser::parse_set(Step& step) {
    ++pos_;
    bool is_bus = false;
    if (!read_signal(step, is_bus)) return false;
    if (is_bus) {
        step.kind = StepKind::SetBus;
        if (peek_is("none")) {
            step.release = true;
            ++pos_;
        } else if (!read_byte(step.value, "the byte to drive on the bus, or none")) {
            return false;
        }
        return expect_end();
    }
    step.kind = StepKind::SetPin;
    if (peek_is("high") || peek_is("1")) step.drive = Drive::High;
    else if (peek_is("low") || peek_is("0")) step.drive = Drive::Low;
    else if (peek_is("none")) step.drive = Drive::None;
    else return fail_expected("high, low or none (the scenario stops driving the pin)");
    ++pos_;
    return expect_end();
}

bool Parser::parse_expect(Step& step) {
    ++pos_;
    if (peek_is("log")) {
        ++pos_;
        step.kind = StepKind::ExpectLog;
        if (at_end() || !peek().quoted || peek().text.empty()) return fail_expected("the text in double quotes that a log line contains");
        step.text = peek().text;
        ++pos_;
        scenario_.uses_log_expectations = true;
        return expect_end();
    }
    if (peek_is("breaks")) {
        ++pos_;
        step.kind = StepKind::ExpectBreaks;
        return read_count(step.count, 0, 1000000000, "the number of breaks so far") && expect_end();
    }
    bool is_bus = false;
    if (!read_signal(step, is_bus)) return false;
    if (!is_bus && peek_is("period")) {
        ++pos_;
        step.kind = StepKind::ExpectPeriod;
        if (!read_time(step.time, "the period between two rising edges")) return false;
        if (peek_is("within")) {
            ++pos_;
            if (!read_time(step.tolerance, "the tolerance")) return false;
        }
        return expect_end();
    }
    if (is_bus) {
        step.kind = StepKind::ExpectBus;
        return read_bus_pattern(step.pattern) && expect_end();
    }
    step.kind = StepKind::ExpectLevel;
    return read_pin_pattern(step.pattern) && expect_end();
}

bool Parser::parse_i2c(Step& step) {
    ++pos_;
    if (peek_is("speed")) {
        ++pos_;
        step.kind = StepKind::I2cSpeed;
        if (at_end()) return fail_expected("a bus speed such as 100kHz, 400kHz or 1MHz");
        std::string number;
        std::string unit;
        std::size_t used = number_and_unit(is_frequency_unit, number, unit);
        if (!parse_frequency(number, unit, step.hertz) || step.hertz < 1000 || step.hertz > 5000000) {
            return fail_expected("a bus speed from 1kHz to 5MHz such as 100kHz, 400kHz or 1MHz");
        }
        pos_ += used;
        return expect_end();
    }
    step.kind = StepKind::I2c;
    std::int64_t address = 0;
    if (!at_end() && parse_integer(peek().text, address)) {
        if (address < 0 || address > 0x7F) return fail_expected("a 7-bit I2C address (0x00 to 0x7F) or a chip name");
        step.address = static_cast<std::uint8_t>(address);
        for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
            if (scenario_.chips[i].address == address) step.chip = static_cast<int>(i);
        }
        ++pos_;
    } else {
        if (!read_chip(step.chip, "a chip name or an I2C address")) return false;
        step.address = scenario_.chips[static_cast<std::size_t>(step.chip)].address;
    }
    if (peek_is("write")) {
        ++pos_;
        while (!at_end() && !peek_is("expect")) {
            std::uint8_t byte = 0;
            if (!read_byte(byte, "a byte to write")) return false;
            step.bytes.push_back(byte);
            if (step.bytes.size() > 4096) return fail(column_here(), "expected at most 4096 bytes in one transaction");
        }
    } else if (peek_is("read")) {
        ++pos_;
        std::vector<std::int64_t> numbers;
        std::vector<int> columns;
        while (!at_end() && !peek_is("expect")) {
            std::int64_t number = 0;
            if (numbers.size() == 2 || !parse_integer(peek().text, number)) {
                return fail_expected(numbers.empty() ? std::string("the number of bytes to read, after the command byte if any")
                                                     : std::string("\"expect\" or the end of the line"));
            }
            numbers.push_back(number);
            columns.push_back(peek().column);
            ++pos_;
        }
        if (numbers.empty()) return fail_expected("the number of bytes to read, after the command byte if any");
        if (numbers.size() == 2) {
            if (numbers[0] < 0 || numbers[0] > 255) return fail(columns[0], "expected a command byte (0x00 to 0xFF), found \"" + signed_to_text(numbers[0]) + "\"");
            step.bytes.push_back(static_cast<std::uint8_t>(numbers[0]));
        }
        std::int64_t count = numbers.back();
        if (count < 1 || count > 4096) return fail(columns.back(), "expected the number of bytes to read (1 to 4096), found \"" + signed_to_text(count) + "\"");
        step.read_count = static_cast<int>(count);
    } else {
        return fail_expected("write or read");
    }
    if (peek_is("expect")) {
        ++pos_;
        if (peek_is("nack")) {
            ++pos_;
            step.expect_nack = true;
            return expect_end();
        }
        if (step.read_count == 0) return fail_expected("nack (a write expects only that nobody acknowledges)");
        while (!at_end()) {
            std::string pattern;
            if (!read_bus_pattern(pattern)) return false;
            step.read_patterns.push_back(pattern);
        }
        if (step.read_patterns.size() != static_cast<std::size_t>(step.read_count)) {
            return fail(column_here(), "expected " + signed_to_text(step.read_count) + " expected byte(s), one per byte read, found " +
                                           signed_to_text(static_cast<std::int64_t>(step.read_patterns.size())));
        }
    }
    return expect_end();
}

bool Parser::parse_raw(Step& step) {
    ++pos_;
    step.kind = StepKind::Raw;
    if (!read_chip(step.chip, "the chip whose decoded interface the step drives")) return false;
    step.address = scenario_.chips[static_cast<std::size_t>(step.chip)].address;
    if (peek_is("start")) step.raw = RawKind::Start;
    else if (peek_is("restart")) step.raw = RawKind::Restart;
    else if (peek_is("stop")) step.raw = RawKind::Stop;
    else if (peek_is("write")) step.raw = RawKind::Write;
    else if (peek_is("read")) step.raw = RawKind::Read;
    else return fail_expected("start, restart, stop, write BYTE or read");
    ++pos_;
    if (step.raw == RawKind::Write) {
        if (!read_byte(step.value, "the byte on DI")) return false;
    }
    if (step.raw == RawKind::Read && peek_is("expect")) {
        ++pos_;
        std::string pattern;
        if (!read_bus_pattern(pattern)) return false;
        step.read_patterns.push_back(pattern);
    }
    return expect_end();
}

bool Parser::parse_popup(Step& step) {
    ++pos_;
    step.kind = StepKind::Popup;
    step.chip = -1;
    if (!at_end() && !read_chip(step.chip, "a chip name or the end of the line")) return false;
    return expect_end();
}

bool Parser::parse_note(Step& step) {
    ++pos_;
    step.kind = StepKind::Note;
    if (at_end()) return fail_expected("the text of the note");
    while (!at_end()) {
        if (!step.text.empty()) step.text += ' ';
        step.text += peek().text;
        ++pos_;
    }
    return true;
}

}  // namespace

bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    scenario = Scenario{};
    scenario.file = file;
    Parser parser(scenario, error);
    return parser.parse(text);
}

std::string describe(const ParseError& error, const std::string& file) {
    return file + ":" + signed_to_text(error.line) + ":" + signed_to_text(error.column) + ": " + error.message;
}

}  // namespace bench
