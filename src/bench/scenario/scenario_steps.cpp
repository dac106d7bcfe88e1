/*
 * Turns the words of one scenario line into a Step. read_step_line records where the step stands
 * and takes an optional "at" time, then parse_step picks a parser by the first word left. The
 * parsers pull words from the LineReader in order, set step.kind with the fields that go with it,
 * and set flags on the Scenario for some kinds. A failure comes back as false, with its message in
 * the reader and the step possibly half filled. Names are looked up among the chips and MCUs the
 * Scenario holds at that moment, so those must be in place before a step that names them is
 * parsed.
 */
#include <vector>

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario_lines.h"
#include "registers/register_table.h"

namespace bench {

namespace {

// Counts the bytes written, the command byte of a read and the bytes read, over all the parts on
// one line; the address is not counted. It also sizes the array in parse_write_segment, and two
// messages below spell the number out as text, so they change together.
constexpr std::size_t max_transaction_bytes = 4096;

// The signal is read first, because it decides which words may follow: a bus takes a byte or none,
// a pin takes a level or none.
bool parse_set(LineReader& line, Step& step) {
    line.skip();
    bool is_bus = false;
    if (!line.read_signal(step, is_bus)) return false;
    if (is_bus) {
        step.kind = StepKind::SetBus;
        // Looked for before the byte, since read_bus_byte would refuse the word "none".
        if (line.peek_is("none")) {
            step.release = true;
            line.skip();
        } else if (!line.read_bus_byte(step.value, "the byte to drive on the bus, or none")) {
            return false;
        }
        return line.expect_end();
    }
    step.kind = StepKind::SetPin;
    // The chain looks at the word without taking it, so a failure still reports this word and its
    // column; the single skip after the chain takes it in all the accepted cases.
    if (line.peek_is("high") || line.peek_is("1")) step.drive = Drive::High;
    else if (line.peek_is("low") || line.peek_is("0")) step.drive = Drive::Low;
    else if (line.peek_is("none")) step.drive = Drive::None;
    else return line.fail_expected("high, low or none (1 and 0 stand for high and low; none: the scenario stops driving the pin)");
    line.skip();
    return line.expect_end();
}

// "serial M1 "TEXT"", after the step's first word or two.
bool parse_serial_text(LineReader& line, Step& step) {
    if (!line.read_mcu(step.mcu, "the MCU whose serial port the step is about")) return false;
    // What follows the text is left to the caller, since "wait serial" may go on with "within"
    // where the others end the line.
    if (line.at_end() || !line.peek().quoted) return line.fail_expected("the text in double quotes");
    line.take_text(step.text);
    return true;
}

bool parse_expect(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    if (line.peek_is("serial")) {
        line.skip();
        step.kind = StepKind::ExpectSerial;
        // Set for the scenario as a whole and not cleared here; "wait serial" sets the same flag.
        scenario.uses_serial_expectations = true;
        if (!parse_serial_text(line, step)) return false;
        // The text has been taken by now, so column_here would point past it; the message goes to
        // the column of the step instead.
        if (step.text.empty()) return line.fail(step.column, "expected a text to look for in the serial lines, found \"\"");
        return line.expect_end();
    }
    if (line.peek_is("log")) {
        line.skip();
        step.kind = StepKind::ExpectLog;
        // Emptiness is checked while the word is still the current one, so this message points at
        // the text itself.
        if (line.at_end() || !line.peek().quoted || line.peek().text.empty()) return line.fail_expected("the text in double quotes that a log line contains");
        line.take_text(step.text);
        scenario.uses_log_expectations = true;
        return line.expect_end();
    }
    if (line.peek_is("register")) {
        line.skip();
        step.kind = StepKind::ExpectRegister;
        // The reads run left to right and stop at the first that fails, so its message is the one
        // that stands.
        return line.read_register_name(step) && line.read_bus_pattern(step.pattern) && line.expect_end();
    }
    if (line.peek_is("breaks")) {
        line.skip();
        step.kind = StepKind::ExpectBreaks;
        // Zero is allowed, so a scenario can state that there has been no break so far.
        return line.read_count(step.count, 0, 1000000000, "the number of breaks so far") && line.expect_end();
    }
    bool is_bus = false;
    if (!line.read_signal(step, is_bus)) return false;
    // Only a pin has a period. After a bus the word "period" goes on to read_bus_pattern, which
    // refuses it. Without "within" the tolerance keeps the value the step came with.
    if (!is_bus && line.peek_is("period")) {
        line.skip();
        step.kind = StepKind::ExpectPeriod;
        if (!line.read_time(step.time, "the period between two rising edges")) return false;
        if (line.peek_is("within")) {
            line.skip();
            if (!line.read_time(step.tolerance, "the tolerance")) return false;
        }
        return line.expect_end();
    }
    if (is_bus) {
        step.kind = StepKind::ExpectBus;
        return line.read_bus_pattern(step.pattern) && line.expect_end();
    }
    step.kind = StepKind::ExpectLevel;
    return line.read_pin_pattern(step.pattern) && line.expect_end();
}

// The words that end one part of a transaction.
bool ends_segment(const LineReader& line) {
    // "write" and "read" are not among these words: a new part needs "restart" before it, and
    // without it the word is read as a byte and refused.
    return line.at_end() || line.peek_is("expect") || line.peek_is("restart") || line.peek_is("open");
}

// "write [CMD BYTE...]": the first byte is a command, which may be a register's name.
bool parse_write_segment(LineReader& line, I2cSegment& segment, std::size_t& total) {
    // Gathered first, so that the segment's bytes take their room once, at their size.
    std::uint8_t bytes[max_transaction_bytes];
    std::size_t count = 0;
    while (!ends_segment(line)) {
        std::uint8_t byte = 0;
        // Only the first word may be a register's name; the later ones must be numbers. With no
        // words at all the segment stays empty, which is accepted.
        if (count == 0 ? !line.read_command(byte, "the command byte") : !line.read_byte(byte, "a byte to write")) return false;
        // Checked before the byte is stored. The count in this part is never above the total, so
        // the 4097th byte fails here and the index stays inside the array.
        if (++total > max_transaction_bytes) return line.fail(line.column_here(), "expected at most 4096 bytes in one transaction");
        bytes[count++] = byte;
    }
    segment.bytes.assign(bytes, bytes + count);
    return true;
}

// "read [CMD] N": with a command, a write of it and a repeated start come first.
bool parse_read_segment(LineReader& line, std::vector<I2cSegment>& segments, std::size_t& total) {
    // Whether the first word is a command or the count is known only once the next word is seen:
    // "read 2" has one word, "read 0x06 2" has two. So the words are gathered first and told apart
    // by their number.
    std::vector<Word> words;
    while (!ends_segment(line)) {
        // Refused before it is taken, so that the message names the third word.
        if (words.size() == 2) return line.fail_expected("\"expect\", restart, open or the end of the line");
        words.push_back(line.peek());
        line.skip();
    }
    const char* count_wanted = "the number of bytes to read, after the command byte if any";
    if (words.empty()) return line.fail_expected(count_wanted);
    if (words.size() == 2) {
        // A register's name is tried first, then a number from 0 to 255. These words have left the
        // reader, so the messages use the columns kept with them.
        const mcp23016::RegisterEntry* entry = mcp23016::find_register(words[0].text);
        std::int64_t command = 0;
        if (entry != nullptr) command = entry->index;
        else if (!parse_integer(words[0].text, command) || command < 0 || command > 255) {
            return line.fail(words[0].column, "expected a command byte, a register or a byte such as 0x06, found \"" + words[0].text + "\"");
        }
        // The command becomes a segment of its own before the read and counts towards the limit:
        // "read 0x06 2" adds a write of one byte and a read of two, 3 in total.
        segments.push_back(write_segments({static_cast<std::uint8_t>(command)})[0]);
        ++total;
    }
    // The count is the last word in both forms.
    const Word& last = words.back();
    std::int64_t count = 0;
    if (!parse_integer(last.text, count)) {
        return line.fail(last.column, "expected " + std::string(count_wanted) + ", found \"" + last.text + "\"");
    }
    // The range is checked before the count is cast and added, so a negative or huge number cannot
    // wrap round into a total that passes.
    if (count < 1 || count > static_cast<std::int64_t>(max_transaction_bytes)) {
        return line.fail(last.column, "expected the number of bytes to read (1 to 4096), found \"" + signed_to_text(count) + "\"");
    }
    total += static_cast<std::size_t>(count);
    if (total > max_transaction_bytes) return line.fail(last.column, "expected at most 4096 bytes in one transaction");
    // The read goes in last, after its command if there is one; parse_i2c_segments takes the count
    // from the back of the list.
    segments.push_back(read_segments({}, static_cast<int>(count))[0]);
    return true;
}

// "PART {restart PART} [open] [expect nack]", each PART a write or a read with its own
// expected bytes.
bool parse_i2c_segments(LineReader& line, Step& step) {
    // Runs on across the parts joined by "restart", and starts from zero for each step, also for
    // one that carries on an open transaction.
    std::size_t total = 0;
    std::vector<std::string> patterns;  // per byte read; "" where the step expects nothing
    bool any_expected = false;
    while (true) {
        if (line.peek_is("write")) {
            line.skip();
            // The segment is added before its bytes are parsed, and filled in place.
            step.segments.emplace_back();
            if (!parse_write_segment(line, step.segments.back(), total)) return false;
        } else if (line.peek_is("read")) {
            line.skip();
            if (!parse_read_segment(line, step.segments, total)) return false;
            const int count = step.segments.back().read_count;
            // This "expect" belongs to the read just parsed. "expect nack" ends the line at once,
            // so neither "restart" nor "open" may follow it.
            if (line.peek_is("expect")) {
                line.skip();
                if (line.peek_is("nack")) {
                    line.skip();
                    step.expect_nack = true;
                    return line.expect_end();
                }
                // The list holds the patterns of all the parts so far; this mark lets the count be
                // checked for this read alone.
                std::size_t first = patterns.size();
                while (!line.at_end() && !line.peek_is("restart") && !line.peek_is("open")) {
                    std::string pattern;
                    if (!line.read_bus_pattern(pattern)) return false;
                    patterns.push_back(pattern);
                }
                std::size_t given = patterns.size() - first;
                if (given != static_cast<std::size_t>(count)) {
                    return line.fail(line.column_here(), "expected " + signed_to_text(count) + " expected byte(s), one per byte read, found " +
                                                           signed_to_text(static_cast<std::int64_t>(given)));
                }
                any_expected = true;
            } else {
                // A read without expectations still adds one empty entry per byte, so that the
                // place in the list stays the number of the byte read.
                patterns.resize(patterns.size() + static_cast<std::size_t>(count));
            }
        } else {
            return line.fail_expected(step.segments.empty() ? "write or read, or restart or stop to carry on an open transaction"
                                                            : "write or read after restart");
        }
        if (!line.peek_is("restart")) break;
        line.skip();
    }
    if (any_expected) {
        for (std::string& pattern : patterns) {
            if (pattern.empty()) pattern = "????????";
        }
        step.read_patterns = patterns;
    }
    // Either "open" or "expect nack", not both: what follows is refused by expect_end. An "expect"
    // reaches this point only after a write, as a read has dealt with its own above.
    if (line.peek_is("open")) {
        line.skip();
        step.leaves_open = true;
    } else if (line.peek_is("expect")) {
        line.skip();
        if (!line.peek_is("nack")) return line.fail_expected("nack (a write expects only that nobody acknowledges)");
        line.skip();
        step.expect_nack = true;
    }
    return line.expect_end();
}

bool parse_i2c(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    if (line.peek_is("speed")) {
        // The scheduled flag is set by read_step_line before any parser runs, so it can be relied
        // on here.
        if (step.scheduled) return line.fail_expected("a transaction after \"at TIME i2c\" (the bus speed is set in sequence)");
        line.skip();
        step.kind = StepKind::I2cSpeed;
        if (line.at_end()) return line.fail_expected("a bus speed such as 100kHz, 400kHz or 1MHz");
        std::string number;
        std::string unit;
        // One word for "100kHz", two for "100 kHz". They are skipped only after the value is
        // accepted, so the messages below point at the number.
        std::size_t used = line.number_and_unit(is_frequency_unit, number, unit);
        // A number without its unit is no speed, however near it comes to one.
        if (unit.empty()) return line.fail_expected("a bus speed with its unit (Hz, kHz or MHz), such as 100kHz or 400kHz");
        // parse_frequency fills step.hertz, so it has to come before the two range checks that
        // read it.
        if (!parse_frequency(number, unit, step.hertz) || step.hertz < 1000 || step.hertz > 5000000) {
            return line.fail_expected("a bus speed from 1kHz to 5MHz such as 100kHz, 400kHz or 1MHz");
        }
        for (std::size_t i = 0; i < used; ++i) line.skip();
        return line.expect_end();
    }
    step.kind = StepKind::I2c;
    std::int64_t address = 0;
    // A number is tried before a chip's name. An address that no chip has is accepted too, and
    // step.chip then keeps the value it came with; if several chips share the address, the last
    // one is kept.
    if (!line.at_end() && parse_integer(line.peek().text, address)) {
        if (address < 0 || address > 0x7F) return line.fail_expected("a 7-bit I2C address (0x00 to 0x7F) or a chip name");
        step.address = static_cast<std::uint8_t>(address);
        for (std::size_t i = 0; i < scenario.chips.size(); ++i) {
            if (scenario.chips[i].address == address) step.chip = static_cast<int>(i);
        }
        line.skip();
    } else {
        if (!line.read_chip(step.chip, "a chip name or an I2C address")) return false;
        step.address = scenario.chips[static_cast<std::size_t>(step.chip)].address;
    }
    // Ends the open transaction with no segments, so nothing may follow.
    if (line.peek_is("stop")) {
        line.skip();
        step.continues = true;
        return line.expect_end();
    }
    // Carries on the open transaction with a new part: the words after it are read like those of a
    // fresh transaction.
    if (line.peek_is("restart")) {
        line.skip();
        step.continues = true;
    }
    return parse_i2c_segments(line, step);
}

bool parse_raw(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    step.kind = StepKind::Raw;
    if (!line.read_chip(step.chip, "the chip whose decoded interface the step drives")) return false;
    // Copied from the chip's line, so the step has its address without looking the chip up again.
    step.address = scenario.chips[static_cast<std::size_t>(step.chip)].address;
    if (line.peek_is("start")) step.raw = RawKind::Start;
    else if (line.peek_is("restart")) step.raw = RawKind::Restart;
    else if (line.peek_is("stop")) step.raw = RawKind::Stop;
    else if (line.peek_is("write")) step.raw = RawKind::Write;
    else if (line.peek_is("read")) step.raw = RawKind::Read;
    else return line.fail_expected("start, restart, stop, write BYTE or read");
    line.skip();
    // Write is the one kind that needs a byte, which may be given as a register's name.
    if (step.raw == RawKind::Write) {
        if (!line.read_command(step.value, "the byte on DI")) return false;
    }
    // The expectation is optional and is a single pattern, for one byte; is_check counts a raw
    // step as a check by whether this pattern is there.
    if (step.raw == RawKind::Read && line.peek_is("expect")) {
        line.skip();
        std::string pattern;
        if (!line.read_bus_pattern(pattern)) return false;
        step.read_patterns.push_back(pattern);
    }
    return line.expect_end();
}

bool parse_popup(LineReader& line, Step& step) {
    line.skip();
    step.kind = StepKind::Popup;
    // Stays -1 where the line names no chip.
    step.chip = -1;
    if (!line.at_end() && !line.read_chip(step.chip, "a chip name or the end of the line")) return false;
    return line.expect_end();
}

bool parse_note(LineReader& line, Step& step) {
    line.skip();
    step.kind = StepKind::Note;
    if (line.at_end()) return line.fail_expected("the text of the note");
    // Takes all the words that are left, so no expect_end is needed after it.
    line.rest_as_text(step.text);
    return true;
}

// What "wait until" waits for: "[CHIP.]PIN LEVEL", "[CHIP.]BUS PATTERN" or
// "register [CHIP.]REG PATTERN".
bool parse_until_condition(LineReader& line, Step& step) {
    if (line.peek_is("register")) {
        line.skip();
        step.until = UntilKind::Register;
        // The end of the line is not asked for here, because "within" may follow the condition;
        // parse_wait deals with both.
        return line.read_register_name(step) && line.read_bus_pattern(step.pattern);
    }
    bool is_bus = false;
    if (!line.read_signal(step, is_bus)) return false;
    step.until = is_bus ? UntilKind::Bus : UntilKind::Level;
    return is_bus ? line.read_bus_pattern(step.pattern) : line.read_pin_pattern(step.pattern);
}

// "wait TIME", "wait until CONDITION [within TIME]" or "wait serial MCU "TEXT" [within TIME]".
bool parse_wait(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    if (line.peek_is("serial")) {
        line.skip();
        step.kind = StepKind::WaitSerial;
        scenario.uses_serial_expectations = true;
        // The limit that holds without "within": one second, in picoseconds. It is set first so
        // that a time on the line overwrites it.
        step.time = ps_per_s;
        if (!parse_serial_text(line, step)) return false;
        if (line.peek_is("within")) {
            line.skip();
            if (!line.read_time(step.time, "how long to wait at most, such as 100ms")) return false;
        }
        return line.expect_end();
    }
    if (line.peek_is("until")) {
        line.skip();
        step.kind = StepKind::WaitUntil;
        step.time = default_until_limit;
        if (!parse_until_condition(line, step)) return false;
        if (line.peek_is("within")) {
            line.skip();
            // From here the step's column is that of the limit instead of its first word; the
            // plain wait and "run" move it to their time in the same way.
            step.column = line.column_here();
            if (!line.read_time(step.time, "how long to wait at most, such as 20ms")) return false;
        }
        return line.expect_end();
    }
    step.kind = StepKind::Wait;
    step.column = line.column_here();
    return line.read_time(step.time, "how long to wait, such as 20ms") && line.expect_end();
}

// "repeat N" opens a block that "end" closes.
bool parse_repeat(LineReader& line, Step& step) {
    line.skip();
    step.kind = StepKind::Repeat;
    // At least one round: "repeat 0" is refused.
    return line.read_count(step.count, 1, max_rounds, "the number of rounds") && line.expect_end();
}

bool parse_step(LineReader& line, Scenario& scenario, Step& step) {
    if (line.at_end()) return line.fail_expected("a step");
    // A quoted word becomes an empty view, which matches no step, so "set" in quotes is refused.
    // The view looks into the reader's current word, which skip replaces: word must not be
    // compared after a skip, and each branch that takes words returns.
    const std::string_view word = line.peek().quoted ? std::string_view() : std::string_view(line.peek().text);
    if (word == "set") return parse_set(line, step);
    if (word == "expect") return parse_expect(line, scenario, step);
    if (word == "popup") return parse_popup(line, step);
    if (word == "note") return parse_note(line, step);
    if (word == "serial") {
        line.skip();
        step.kind = StepKind::SendSerial;
        return parse_serial_text(line, step) && line.expect_end();
    }
    if (word == "wait") return parse_wait(line, scenario, step);
    if (word == "repeat") return parse_repeat(line, step);
    if (word == "end") {
        line.skip();
        step.kind = StepKind::End;
        return line.expect_end();
    }
    if (word == "run") {
        line.skip();
        step.kind = StepKind::RunUntil;
        step.column = line.column_here();
        return line.read_time(step.time, "the time until which the run goes on, such as 40ms") && line.expect_end();
    }
    if (word == "i2c") return parse_i2c(line, scenario, step);
    if (word == "raw") return parse_raw(line, scenario, step);
    return line.fail_expected("a step: chip, mcu, wire, set, expect, wait, run, at, repeat, end, i2c, raw, serial, popup, note or option");
}

}  // namespace

// An i2c step counts as a check even with nothing expected on its line, and so do the waits that
// have a limit; the plain wait does not.
bool is_check(const Step& step) {
    switch (step.kind) {
        case StepKind::ExpectLevel:
        case StepKind::ExpectBus:
        case StepKind::ExpectPeriod:
        case StepKind::ExpectLog:
        case StepKind::ExpectBreaks:
        case StepKind::ExpectRegister:
        case StepKind::ExpectSerial:
        case StepKind::WaitSerial:
        case StepKind::WaitUntil:
        case StepKind::I2c:
            return true;
        case StepKind::Raw:
            return !step.read_patterns.empty();
        default:
            return false;
    }
}

bool read_step_line(LineReader& line, Scenario& scenario, Step& step, std::size_t& source_start) {
    // Set before anything is parsed, as the parsers use the column in messages and some of them
    // move it.
    step.line = line.line();
    step.column = line.column_here();
    if (line.peek_is("at")) {
        line.skip();
        step.scheduled = true;
        if (!line.read_offset(step.at, step.relative, "the time at which the step runs")) return false;
        // Checked before parse_step, which would accept the other kinds as well: "at 5ms wait 1ms"
        // stops here, and so does a second "at".
        if (!(line.peek_is("set") || line.peek_is("expect") || line.peek_is("popup") || line.peek_is("note") || line.peek_is("i2c") ||
              line.peek_is("serial"))) {
            return line.fail_expected("set, expect, popup, note, i2c or serial after the time of \"at\"");
        }
    }
    // Taken after the "at" time and before the parser consumes words, so the text of the step
    // leaves out "at TIME".
    source_start = line.position();
    return parse_step(line, scenario, step);
}

bool parse_step_line(LineReader& line, Scenario& scenario, Step& step) {
    std::size_t source_start = 0;
    if (!read_step_line(line, scenario, step, source_start)) return false;
    // Built only for a step that parsed. The reader goes over the line again from the given place,
    // so it does not matter that its words have been taken.
    line.source_from(source_start, step.source);
    return true;
}

}  // namespace bench
