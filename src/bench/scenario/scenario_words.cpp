/*
 * Cuts a scenario line into words and turns them into numbers, times, names and level patterns, or
 * into a message with its column. split goes over the line once to count the words and check their
 * quotes; after that fill scans them again as they are asked for and holds them in the small
 * buffer words_. split has to succeed first, since the later scans do not look for an open quote
 * again. A reader such as read_count looks at the current word and skips it only once it is
 * accepted, so a failure reports the word at fault.
 */
#include "bench/scenario/scenario_words.h"

#include <utility>

#include "bench/circuit/part_pins.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "registers/register_table.h"

namespace bench {

namespace {

const char* const bus_user_names[] = {"GP0", "GP1", "DI", "DO"};

const char* const keywords[] = {"chip", "option", "set", "expect", "wait", "run", "at", "i2c",
                                "raw", "popup", "note", "speed", "log", "breaks", "period", "register",
                                "restart", "stop", "open", "repeat", "end", "until", "within", "mcu", "wire",
                                "serial", "clock"};

}  // namespace

// ASCII ranges are compared directly, so the locale plays no part. "U1" passes and "1U" does not.
// A dot is refused, which is the mark that strip_chip_prefix cuts at.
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

bool is_bus_name(const std::string& name) {
    for (const char* bus : bus_user_names) {
        if (name == bus) return true;
    }
    return false;
}

// Two spellings of the interrupt pin give one name, so a step holds the same signal whichever was
// written. An empty result means that the name is no pin; read_signal relies on it.
std::string pin_user_name(const std::string& name) {
    if (name == "INT" || name == "$INT$") return "INT";
    for (const char* pin : part_pin_names) {
        if (name == pin && name != "$INT$") return name;
    }
    return "";
}

// Whole words in the same case: "SET" is not a keyword.
bool is_keyword(const std::string& word) {
    for (const char* keyword : keywords) {
        if (word == keyword) return true;
    }
    return false;
}

namespace {

// Where the next word begins at or after i, or the line's end: blanks skipped, a comment ends
// the line.
std::size_t word_start(std::string_view line, std::size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A comment gives the line's size, the same as running out of words, so the callers' loops
    // need just one test to end.
    return i < line.size() && line[i] == '#' ? line.size() : i;
}

// The word that starts at i, to the next blank: its text appended to text, where there is
// one, and whether a part of it is quoted; i moves past it. A quoted part may hold blanks and
// '#', and a backslash in it takes the next character as it is. False where a quote is not
// closed.
bool scan_word(std::string_view line, std::size_t& i, std::string* text, bool& quoted) {
    // Once a quoted part is met this stays true to the end of the word, also after the closing
    // quote.
    quoted = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        // Ends an unquoted word right at a comment: GP0#x gives GP0. After a quoted part the '#'
        // belongs to the word, so "a"#b gives a#b.
        if (line[i] == '#' && !quoted) break;
        if (line[i] == '"') {
            quoted = true;
            ++i;
            while (i < line.size() && line[i] != '"') {
                const std::size_t from = i;
                while (i < line.size() && line[i] != '"' && line[i] != '\\') ++i;
                if (text != nullptr) text->append(line.substr(from, i - from));
                if (i < line.size() && line[i] == '\\') {
                    // The backslash is stepped over and the next character taken as it is, so
                    // "a\"b" gives a"b. At the very end of the line there is no next character:
                    // the backslash itself is taken, and the check below then finds the quote
                    // open.
                    if (i + 1 < line.size()) ++i;
                    if (text != nullptr) text->push_back(line[i]);
                    ++i;
                }
            }
            if (i >= line.size()) return false;
            ++i;
            // The word goes on after the closing quote if no blank follows: ab"c d"e is the single
            // word abc de.
            continue;
        }
        const std::size_t from = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && (line[i] != '#' || quoted)) ++i;
        if (text != nullptr) text->append(line.substr(from, i - from));
    }
    return true;
}

// The word at i into word, i moved past it.
void read_word(std::string_view line, std::size_t& i, Word& word) {
    word.text.clear();
    // Columns count from 1, places in the line from 0.
    word.column = static_cast<int>(i) + 1;
    // The result is not looked at, because split has already refused a line with an open quote.
    scan_word(line, i, &word.text, word.quoted);
    i = word_start(line, i);
}

}  // namespace

bool LineReader::split(std::string_view line, int line_number) {
    text_ = line;
    count_ = 0;
    pos_ = 0;
    at_hand_ = 0;
    line_ = line_number;
    end_column_ = static_cast<int>(line.size()) + 1;
    // The words counted and their quotes checked first, none kept.
    std::size_t last_end = 0;
    bool last_quoted = false;
    std::size_t i = word_start(line, 0);
    // Where the first word not yet read begins; fill moves it on from word to word.
    next_ = i;
    while (i < line.size()) {
        const std::size_t start = i;
        if (!scan_word(line, i, nullptr, last_quoted)) {
            // The column is that of the start of the word, which may lie before the quote itself.
            return fail(static_cast<int>(start) + 1, "expected a closing quote for the text that starts here");
        }
        ++count_;
        last_end = i;
        i = word_start(line, i);
    }
    // The end of the line for messages: just after the last word, not after a comment.
    if (count_ > 0 && !last_quoted) {
        // The search starts after the last word. In "wait 5ms # x" that word ends at place 8 and
        // the '#' is at place 9, so the column for the end of the line becomes 10 instead of 13.
        const std::size_t hash = line.find('#', last_end);
        if (hash != std::string_view::npos) end_column_ = static_cast<int>(hash) + 1;
    }
    return true;
}

// Reads on until count words are in hand or the line has no more. With too few left it just holds
// fewer, so callers check for a word first. The callers here ask for two at most, which is what
// skip is able to move up.
void LineReader::fill(std::size_t count) const {
    while (at_hand_ < count && pos_ + at_hand_ < count_) read_word(text_, next_, words_[at_hand_++]);
}

void LineReader::skip() {
    // The word has to be read even if nobody looked at it, because reading it is what moves next_
    // past it.
    fill(1);
    ++pos_;
    if (at_hand_ == 0) return;
    // Moves the second word to the front without copying its text. A reference to the current
    // word's text therefore shows another word after a skip, and must not be used from then on.
    std::swap(words_[0], words_[1]);
    --at_hand_;
}

std::size_t LineReader::position() const {
    if (at_end()) return text_.size();
    // A word not read yet starts where the next is looked for.
    return at_hand_ > 0 ? static_cast<std::size_t>(words_[0].column - 1) : next_;
}

// Rebuilds the words with one blank between them, without the comment, and with quotes round a
// whole word that had a quoted part. From the start of a line, note   "a  b"  # x gives note "a
// b". The words in hand are not touched.
void LineReader::source_from(std::size_t first, std::string& source) const {
    source.clear();
    // The words as written are no longer than the line from the first of them on.
    source.reserve(text_.size() - first);
    std::size_t i = word_start(text_, first);
    while (i < text_.size()) {
        if (!source.empty()) source += ' ';
        // Whether the word is quoted is known at its end: looked at first, then written.
        std::size_t end = i;
        bool quoted = false;
        scan_word(text_, end, nullptr, quoted);
        if (quoted) source += '"';
        scan_word(text_, i, &source, quoted);
        if (quoted) source += '"';
        i = word_start(text_, i);
    }
}

// Tells whether the line, from its next word on, already reads as source_from would write it, and
// how long that piece is. The length counts from the first word and leaves out trailing blanks and
// a comment: for "set GP0.3 high  # x" it is 14. It is set only when the answer is true.
bool LineReader::source_is_text(std::string_view line, std::size_t first, std::size_t& length) const {
    std::size_t i = word_start(line, first);
    if (i >= line.size()) return false;
    const std::size_t begin = i;
    std::size_t end = i;
    while (i < line.size()) {
        bool quoted = false;
        scan_word(line, i, nullptr, quoted);
        if (quoted) return false;
        end = i;
        const std::size_t next = word_start(line, i);
        // Between two words there must be exactly one space; a tab or a second blank gives false.
        // After the last word next is the line's size, so what trails does not matter.
        if (next < line.size() && (next != i + 1 || line[i] != ' ')) return false;
        i = next;
    }
    length = end - begin;
    return true;
}

void LineReader::rest_as_text(std::string& text) {
    text.clear();
    // Asked for before the counters below change; with no words left it is the line's size and the
    // text stays empty.
    std::size_t i = position();
    // Room for the rest of the line as written, which is no shorter than its words: the words
    // go straight from the line into it.
    text.reserve(text_.size() - i);
    while (i < text_.size()) {
        if (!text.empty()) text += ' ';
        bool quoted = false;
        // Unlike source_from, this drops the quotes: "a  b"  c gives a  b c, with the blanks
        // inside the quotes kept.
        scan_word(text_, i, &text, quoted);
        i = word_start(text_, i);
    }
    // Marks all the words as taken. next_ may stay where it was, since fill reads nothing once no
    // words remain.
    pos_ = count_;
    at_hand_ = 0;
}

void LineReader::take_text(std::string& text) {
    fill(1);
    // Swapped instead of copied; the caller's old text lands in the buffer and goes with the skip.
    // The caller must have checked that a word is left.
    text.swap(words_[0].text);
    skip();
}

// The result is always false, so a caller can return it directly. One error is held: a later
// failure replaces it.
bool LineReader::fail(int column, const std::string& message) {
    error_.line = line_;
    error_.column = column;
    error_.message = message;
    return false;
}

bool LineReader::fail_expected(const std::string& expected) {
    // Reports the current word, so it has to be called before that word is skipped.
    return fail(column_here(), "expected " + expected + ", found " + found_here());
}

std::string LineReader::found_here() const {
    return at_end() ? "the end of the line" : "\"" + shown(peek().text) + "\"";
}

bool LineReader::expect_end() {
    if (at_end()) return true;
    return fail(column_here(), "expected the end of the line, found " + found_here());
}

// Returns how many words the value takes, 1 or 2, and takes none itself; the caller skips that
// many once the value is accepted. A word must be left.
std::size_t LineReader::number_and_unit(bool (*is_unit)(const std::string&), std::string& number, std::string& unit) const {
    split_number_unit(peek().text, number, unit);
    if (unit.empty() && pos_ + 1 < count_) {
        fill(2);
        // The next word counts only if it is a unit. In "20 within" the unit stays empty, and the
        // caller reports that it is missing.
        if (is_unit(words_[1].text)) {
            unit = words_[1].text;
            return 2;
        }
    }
    return 1;
}

bool LineReader::read_time(SimTime& out, const char* what) {
    if (at_end()) return fail_expected(std::string(what) + " with its unit (ps, ns, us, ms or s)");
    std::string number;
    std::string unit;
    std::size_t used = number_and_unit(is_time_unit, number, unit);
    // Signs are refused here, so a time is not negative and a '+' has meaning only in read_offset.
    // The unit is checked here too, which leaves the second message for a value that cannot be
    // held.
    if (number.empty() || number[0] == '-' || number[0] == '+' || !is_time_unit(unit)) {
        return fail_expected(std::string(what) + " with its unit (ps, ns, us, ms or s)");
    }
    if (!parse_time(number, unit, out)) {
        return fail(column_here(), "expected " + std::string(what) +
                                       " that is a whole number of picoseconds and below 9,000,000 s, found " + found_here());
    }
    for (std::size_t i = 0; i < used; ++i) skip();
    return true;
}

bool LineReader::read_offset(SimTime& out, bool& relative, const char* what) {
    relative = false;
    // A quoted "+" does not make an offset.
    if (!at_end() && !peek().quoted && !peek().text.empty() && peek().text[0] == '+') {
        relative = true;
        fill(1);
        Word& word = words_[0];
        if (word.text == "+") {
            skip();
        } else {
            // The sign is cut from the word in the buffer and the column moved by one, so for
            // "+5ms" read_time sees "5ms" and its messages point at the 5. In "+ 5ms" the sign is
            // a word of its own and is skipped instead. A second sign is left for read_time to
            // refuse.
            word.text.erase(0, 1);
            ++word.column;
        }
    }
    return read_time(out, what);
}

bool LineReader::read_count(std::int64_t& out, std::int64_t low, std::int64_t high, const char* what) {
    std::int64_t value = 0;
    // Both bounds are allowed values, and out is written only on success.
    if (at_end() || !parse_integer(peek().text, value) || value < low || value > high) {
        return fail_expected(std::string(what) + " (" + signed_to_text(low) + " to " + signed_to_text(high) + ")");
    }
    out = value;
    skip();
    return true;
}

bool LineReader::read_byte(std::uint8_t& out, const char* what) {
    std::int64_t value = 0;
    // Checked in 64 bits before the cast, which would turn 256 into 0.
    if (at_end() || !parse_integer(peek().text, value) || value < 0 || value > 255) {
        return fail_expected(std::string(what) + ", a byte such as 0x5A, 90 or 0b01011010");
    }
    out = static_cast<std::uint8_t>(value);
    skip();
    return true;
}

namespace {

// Built from the register table, so the messages follow it when it changes.
std::string register_names() {
    std::string names;
    for (const mcp23016::RegisterEntry& entry : mcp23016::register_table) names += (names.empty() ? "" : " ") + std::string(entry.name);
    return names;
}

}  // namespace

bool LineReader::read_command(std::uint8_t& out, const char* what) {
    // A register's name starts with a letter; a byte such as 0x06 need not be looked up.
    if (!at_end() && !peek().quoted && !peek().text.empty() && !(peek().text[0] >= '0' && peek().text[0] <= '9')) {
        // A name that is not found goes on to the number below, which fails with the message that
        // lists the registers.
        if (const mcp23016::RegisterEntry* entry = mcp23016::find_register(peek().text)) {
            out = entry->index;
            skip();
            return true;
        }
    }
    std::int64_t value = 0;
    if (at_end() || !parse_integer(peek().text, value) || value < 0 || value > 255) {
        return fail_expected(std::string(what) + ", a register (" + register_names() + ") or a byte such as 0x06");
    }
    out = static_cast<std::uint8_t>(value);
    skip();
    return true;
}

bool LineReader::read_register_name(Step& step) {
    const std::string wanted = "a register (" + register_names() + "), with its chip as in U1.IODIR0";
    if (at_end() || peek().quoted) return fail_expected(wanted);
    // A copy, because the chip's name is cut off it while the reader's word must stay whole for
    // messages.
    std::string text = peek().text;
    int chip = strip_chip_prefix(text);
    // A dot that is still there after no chip matched means an unknown chip, so U9.IODIR0 is
    // reported as that and not as an unknown register.
    if (chip < 0 && text.find('.') != std::string::npos) return fail_expected("a chip's name before the dot (" + chip_names() + ")");
    const mcp23016::RegisterEntry* entry = mcp23016::find_register(text);
    if (entry == nullptr) return fail_expected(wanted);
    // Comes after the register is known, so a misspelt register is reported before a chip's name
    // that is left out.
    if (!resolve_chip(chip, "register", text)) return false;
    step.chip = chip;
    step.value = entry->index;
    skip();
    return true;
}

std::string LineReader::chip_names() const {
    std::string names;
    for (const ChipLine& c : scenario_.chips) names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

// Cuts at the first dot, and changes the text only where a chip has that name: with U1 placed
// first, "U1.GP0.3" gives 0 and leaves "GP0.3". Pin names hold a dot too, so "GP0.3" itself gives
// -1 and stays whole.
int LineReader::strip_chip_prefix(std::string& text) const {
    std::size_t dot = text.find('.');
    if (dot == std::string::npos) return -1;
    std::string prefix = text.substr(0, dot);
    for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
        if (scenario_.chips[i].name == prefix) {
            text = text.substr(dot + 1);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Fills in a chip that was not named. That works only when exactly one is placed; with several the
// name is required, and with none there is nothing to mean.
bool LineReader::resolve_chip(int& chip, const char* kind, const std::string& name) {
    if (chip >= 0) return true;
    if (scenario_.chips.size() > 1) {
        return fail(column_here(), "expected the chip's name before the " + std::string(kind) + ", as in " + scenario_.chips[0].name + "." + name +
                                       ": " + signed_to_text(static_cast<std::int64_t>(scenario_.chips.size())) + " chips are placed");
    }
    if (scenario_.chips.empty()) {
        return fail(column_here(), "expected a chip line before the first step, such as: chip U1 address 0x20");
    }
    chip = 0;
    return true;
}

bool LineReader::read_mcu(int& mcu, const char* what) {
    std::string names;
    for (std::size_t i = 0; i < scenario_.mcus.size(); ++i) {
        if (!at_end() && peek().text == scenario_.mcus[i].name) {
            mcu = static_cast<int>(i);
            skip();
            return true;
        }
        // Gathered during the search for the message, which is reached only after the loop has
        // gone through all the MCUs.
        names += (names.empty() ? "" : ", ") + scenario_.mcus[i].name;
    }
    return fail_expected(std::string(what) + (names.empty() ? ", placed with an mcu line" : " (" + names + ")"));
}

bool LineReader::read_chip(int& chip, const char* what) {
    if (!at_end()) {
        for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
            if (peek().text == scenario_.chips[i].name) {
                chip = static_cast<int>(i);
                skip();
                return true;
            }
        }
    }
    std::string names = chip_names();
    return fail_expected(std::string(what) + (names.empty() ? "" : " (" + names + ")"));
}

bool LineReader::read_signal(Step& step, bool& is_bus) {
    if (at_end() || peek().quoted) return fail_expected("a pin such as GP0.3 or INT, or a bus such as GP1");
    std::string text = peek().text;
    const std::size_t dot = text.find('.');
    // MCUs are tried before chips. A word without a dot skips the loop, as a pin of an MCU always
    // needs its name.
    for (std::size_t i = 0; dot != std::string::npos && i < scenario_.mcus.size(); ++i) {
        const McuLine& mcu = scenario_.mcus[i];
        if (text.compare(0, dot, mcu.name) != 0 || dot != mcu.name.size()) continue;
        const std::string pin = text.substr(dot + 1);
        // Once the name is that of an MCU, a wrong pin fails here with that MCU's pins; the chips
        // are not tried.
        if (!parse_mcu_pin(*mcu.kind, pin, step.mcu_pin)) {
            return fail_expected("a pin of " + mcu.name + " (" + mcu.kind->name + "): " + mcu_pin_ranges(*mcu.kind));
        }
        is_bus = false;
        step.mcu = static_cast<int>(i);
        step.signal = pin;
        skip();
        return true;
    }
    // A prefix that names no chip stays in the text, so U9.GP0.3 is refused below as neither a pin
    // nor a bus.
    int chip = strip_chip_prefix(text);
    if (is_bus_name(text)) {
        is_bus = true;
    } else if (!pin_user_name(text).empty()) {
        is_bus = false;
        // The step gets the one name that pin_user_name gives, not the spelling on the line.
        text = pin_user_name(text);
    } else {
        return fail_expected("a pin (S SR P DI_S DO_S HOLD INT TP GP0.0-GP0.7 GP1.0-GP1.7 DI0-DI7 DO0-DO7) or a bus (GP0 GP1 DI DO)");
    }
    if (!resolve_chip(chip, "pin", text)) return false;
    step.chip = chip;
    step.signal = text;
    skip();
    return true;
}

// The pattern must come in empty: that it is filled after the chain is what tells that the word
// was a level.
bool LineReader::read_pin_pattern(std::string& pattern) {
    if (!at_end()) {
        const std::string& t = peek().text;
        if (t == "high" || t == "1") pattern = "1";
        else if (t == "low" || t == "0") pattern = "0";
        else if (t == "z" || t == "floating") pattern = "z";
        else if (t == "x" || t == "contention") pattern = "x";
        if (!pattern.empty()) {
            skip();
            return true;
        }
    }
    return fail_expected("a level: high, low, z (floating) or x (driven both ways); 1 and 0 stand for high and low");
}

namespace {

// "0b..." of other than eight digits.
bool is_binary_of_other_length(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B') && text.size() != 10;
}

}  // namespace

bool LineReader::fail_binary_length(const std::string& text) {
    // The count leaves out the "0b": for "0b0101" it reports 4.
    return fail(column_here(), "expected eight levels after 0b, one for each pin of the bus (bit 7 first), found " +
                                   signed_to_text(static_cast<std::int64_t>(text.size() - 2)) + " in \"" + shown(text) + "\"");
}

// All the accepted forms end as eight characters, bit 7 first, so a comparison has one form to
// deal with.
bool LineReader::read_bus_pattern(std::string& pattern) {
    if (!at_end()) {
        const std::string& t = peek().text;
        if (t == "z" || t == "x") {
            // One letter stands for all eight pins: "z" gives "zzzzzzzz".
            pattern = std::string(8, t[0]);
            skip();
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
            // With a wrong character among the eight nothing is taken, and the word goes on to the
            // general message at the end.
            if (ok) {
                pattern = bits;
                skip();
                return true;
            }
        }
        if (is_binary_of_other_length(t)) return fail_binary_length(t);
        std::int64_t value = 0;
        if (parse_integer(t, value) && value >= 0 && value <= 255) {
            // The digits without their prefix: 0x5A gives "01011010".
            pattern = binary_byte(static_cast<std::uint32_t>(value)).substr(2);
            skip();
            return true;
        }
    }
    return fail_expected("a byte such as 0x5A, or eight levels such as 0b0101zzzz (0 1 z x, ? for any)");
}

bool LineReader::read_bus_byte(std::uint8_t& out, const char* what) {
    if (!at_end() && !peek().quoted) {
        const std::string& t = peek().text;
        // On a bus each digit stands for a pin, so "0b101" is refused here, before read_byte could
        // take it as the number 5.
        if (is_binary_of_other_length(t)) return fail_binary_length(t);
    }
    return read_byte(out, what);
}

}  // namespace bench
