#pragma once

// One line of a scenario as words, and the readers that take the line's words in turn: times
// with their units, bytes, counts, chip names, pins and buses, expected levels. Each reader
// either takes its words and answers true, or records where the line went wrong and what was
// expected there, and answers false.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scenario/scenario.h"

namespace bench {

struct Word {
    std::string text;
    int column = 0;
    bool quoted = false;
};

// The words of a line are read from it as the readers come to them, one or two at a time, so
// that a line of many words costs no more than its longest word, and the step made of it.
class LineReader {
public:
    LineReader(const Scenario& scenario, ParseError& error) : scenario_(scenario), error_(error) {}

    // Takes one line, which must outlive its reading, and checks that its words are whole (a
    // quote closed); a '#' outside quotes starts a comment.
    bool split(std::string_view line, int line_number);

    bool at_end() const { return pos_ >= count_; }
    bool empty() const { return count_ == 0; }
    const Word& peek() const {
        fill(1);
        return words_[0];
    }
    // A view, so that a word of another length is told apart without comparing its letters.
    bool peek_is(std::string_view word) const { return !at_end() && !peek().quoted && peek().text == word; }
    void skip();
    int line() const { return line_; }
    int column_here() const { return at_end() ? end_column_ : peek().column; }
    // Where the present word begins in the line (its end, at the end): for source_from.
    std::size_t position() const;
    // The words from the one at position first to the end, one blank apart, quoted ones in
    // quotes, for the log; into source, whose room is kept.
    void source_from(std::size_t first, std::string& source) const;
    // Whether the words from position first on, none quoted, stand one blank apart in line
    // (the line that split took), so that their source is line's own text from the first one
    // on; and how long that is.
    bool source_is_text(std::string_view line, std::size_t first, std::size_t& length) const;
    // The words from here to the end, one blank apart, into text, which then holds the line's
    // rest once, at its size.
    void rest_as_text(std::string& text);
    // The present word's text into text, taken rather than copied, and on to the next word.
    void take_text(std::string& text);

    bool fail(int column, const std::string& message);
    bool fail_expected(const std::string& expected);
    std::string found_here() const;
    bool expect_end();

    // A number and its unit, written together ("20ms") or apart ("20 ms"); answers how many
    // words they take.
    std::size_t number_and_unit(bool (*is_unit)(const std::string&), std::string& number, std::string& unit) const;
    bool read_time(SimTime& out, const char* what);
    // A time, or with a '+' in front ("+5ms", "+ 5ms") one counted from a start: relative.
    bool read_offset(SimTime& out, bool& relative, const char* what);
    bool read_byte(std::uint8_t& out, const char* what);
    // A command byte: a register's name (IODIR1) or a byte.
    bool read_command(std::uint8_t& out, const char* what);
    // "IOCON0" or "U2.IOCON0": the chip and the register's index; one chip may go unnamed.
    bool read_register_name(Step& step);
    bool read_count(std::int64_t& out, std::int64_t low, std::int64_t high, const char* what);
    bool read_chip(int& chip, const char* what);
    bool read_mcu(int& mcu, const char* what);
    // "GP0.3", "INT", "U1.GP0.3", "GP1", "U2.DO"; a scenario with one chip may leave out the
    // name. An MCU's pin, "M1.D13" or "M1.PB5", always has its MCU's name.
    bool read_signal(Step& step, bool& is_bus);
    bool read_pin_pattern(std::string& pattern);
    // A byte (0x5A, 90, 0b01011010) or eight levels "0b0101zzzz" with 0 1 z x and ? for any.
    bool read_bus_pattern(std::string& pattern);
    // The byte that a scenario drives on a bus's eight pins: a binary one has eight digits.
    bool read_bus_byte(std::uint8_t& out, const char* what);

private:
    // Reads words until count of them from the present one on are at hand.
    void fill(std::size_t count) const;
    std::string chip_names() const;
    // Takes a placed chip's name and its dot off the front of text; the chip's index, or -1.
    int strip_chip_prefix(std::string& text) const;
    // A chip left unnamed is the only one placed; kind and name are for the message.
    bool resolve_chip(int& chip, const char* kind, const std::string& name);
    // A "0b" word that is not eight digits long stands for no bus's levels: an error naming
    // its count.
    bool fail_binary_length(const std::string& text);

    const Scenario& scenario_;
    ParseError& error_;
    std::string_view text_;  // the present line
    // The present word and the one after it, read as they are asked for; their room is kept
    // from word to word and line to line.
    mutable Word words_[2];
    mutable std::size_t at_hand_ = 0;  // of words_, from the present word on
    mutable std::size_t next_ = 0;     // where the word after those at hand is looked for
    std::size_t count_ = 0;  // the words of the present line
    std::size_t pos_ = 0;
    int line_ = 0;
    int end_column_ = 1;
};

bool is_identifier(const std::string& text);
bool is_bus_name(const std::string& name);
// The pin's name as the part's user names go, or "" if the part has no such pin.
std::string pin_user_name(const std::string& name);
// The words that begin steps and lines, which a chip may not be called.
bool is_keyword(const std::string& word);

}  // namespace bench
