/*
 * Turns one step line of a scenario, already split into words by a LineReader, into a filled Step.
 * parse_step_line is the way in: it notes where the line stands, takes off an "at TIME" prefix,
 * and hands the rest to parse_step, which picks a parser by the first word. The parsers consume
 * words from the same reader in order, so each starts where the last one stopped. A false return
 * passes straight up through the callers and leaves the Step partly filled. Some parsers also use
 * the Scenario: they look up its chips, or flag that log expectations occur.
 */
#include <vector>

#include "bench/scenario_lines.h"
#include "bench/text_format.h"
#include "bench/units.h"

namespace bench {

namespace {

// The signal decides the form of the rest: a bus takes a byte or none, a single pin takes high,
// low or none, with 1 and 0 as other spellings of high and low.
bool parse_set(LineReader& line, Step& step) {
    line.skip();
    bool is_bus = false;
    if (!line.read_signal(step, is_bus)) return false;
    if (is_bus) {
        step.kind = StepKind::SetBus;
        if (line.peek_is("none")) {
            // Releasing the bus is a flag of its own because all 256 values of the byte are valid
            // levels to drive.
            step.release = true;
            line.skip();
        } else if (!line.read_byte(step.value, "the byte to drive on the bus, or none")) {
            return false;
        }
        return line.expect_end();
    }
    step.kind = StepKind::SetPin;
    if (line.peek_is("high") || line.peek_is("1")) step.drive = Drive::High;
    else if (line.peek_is("low") || line.peek_is("0")) step.drive = Drive::Low;
    else if (line.peek_is("none")) step.drive = Drive::None;
    else return line.fail_expected("high, low or none (the scenario stops driving the pin)");
    line.skip();
    return line.expect_end();
}

// The words log and breaks are tried before read_signal, so after expect they are taken as
// keywords and not as signal names.
bool parse_expect(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    if (line.peek_is("log")) {
        line.skip();
        step.kind = StepKind::ExpectLog;
        // The text has to be quoted and not empty: an empty text is contained in every line, so
        // such an expectation would check nothing.
        if (line.at_end() || !line.peek().quoted || line.peek().text.empty()) return line.fail_expected("the text in double quotes that a log line contains");
        step.text = line.peek().text;
        line.skip();
        scenario.uses_log_expectations = true;
        return line.expect_end();
    }
    if (line.peek_is("breaks")) {
        line.skip();
        step.kind = StepKind::ExpectBreaks;
        // The && keeps expect_end from running after a failed read, so the line is not judged a
        // second time at the same spot.
        return line.read_count(step.count, 0, 1000000000, "the number of breaks so far") && line.expect_end();
    }
    bool is_bus = false;
    if (!line.read_signal(step, is_bus)) return false;
    if (!is_bus && line.peek_is("period")) {
        line.skip();
        step.kind = StepKind::ExpectPeriod;
        if (!line.read_time(step.time, "the period between two rising edges")) return false;
        // The tolerance is optional; without within, step.tolerance keeps the value the Step came
        // with.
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

bool parse_i2c(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    if (line.peek_is("speed")) {
        line.skip();
        step.kind = StepKind::I2cSpeed;
        if (line.at_end()) return line.fail_expected("a bus speed such as 100kHz, 400kHz or 1MHz");
        std::string number;
        std::string unit;
        // Number and unit may be one word or several; used says how many. They are skipped only
        // after the range check, so a refused speed is reported with the reader still on it. 1000
        // and 5000000 Hz are both accepted.
        std::size_t used = line.number_and_unit(is_frequency_unit, number, unit);
        if (!parse_frequency(number, unit, step.hertz) || step.hertz < 1000 || step.hertz > 5000000) {
            return line.fail_expected("a bus speed from 1kHz to 5MHz such as 100kHz, 400kHz or 1MHz");
        }
        for (std::size_t i = 0; i < used; ++i) line.skip();
        return line.expect_end();
    }
    step.kind = StepKind::I2c;
    std::int64_t address = 0;
    // Any word that parses as an integer is taken as an address, so -1 or 0x80 is refused here and
    // not tried as a chip name.
    if (!line.at_end() && parse_integer(line.peek().text, address)) {
        if (address < 0 || address > 0x7F) return line.fail_expected("a 7-bit I2C address (0x00 to 0x7F) or a chip name");
        step.address = static_cast<std::uint8_t>(address);
        // A number that matches no chip is still accepted and leaves step.chip as it was, so a
        // scenario can address a device that is not there. With two chips at one address the later
        // one wins.
        for (std::size_t i = 0; i < scenario.chips.size(); ++i) {
            if (scenario.chips[i].address == address) step.chip = static_cast<int>(i);
        }
        line.skip();
    } else {
        if (!line.read_chip(step.chip, "a chip name or an I2C address")) return false;
        step.address = scenario.chips[static_cast<std::size_t>(step.chip)].address;
    }
    if (line.peek_is("write")) {
        line.skip();
        // No bytes at all is allowed: the step then has an empty byte list.
        while (!line.at_end() && !line.peek_is("expect")) {
            std::uint8_t byte = 0;
            if (!line.read_byte(byte, "a byte to write")) return false;
            step.bytes.push_back(byte);
            if (step.bytes.size() > 4096) return line.fail(line.column_here(), "expected at most 4096 bytes in one transaction");
        }
    } else if (line.peek_is("read")) {
        line.skip();
        // One number is the count, two are a command byte and the count: "read 2" gives no bytes
        // and read_count 2, "read 0x10 2" gives bytes {0x10} and read_count 2. The meaning of the
        // first is known only once the second is seen or absent, so the columns are kept for
        // errors raised after the reader has moved on.
        std::vector<std::int64_t> numbers;
        std::vector<int> columns;
        while (!line.at_end() && !line.peek_is("expect")) {
            std::int64_t number = 0;
            if (numbers.size() == 2 || !parse_integer(line.peek().text, number)) {
                return line.fail_expected(numbers.empty() ? std::string("the number of bytes to read, after the command byte if any")
                                                     : std::string("\"expect\" or the end of the line"));
            }
            numbers.push_back(number);
            columns.push_back(line.peek().column);
            line.skip();
        }
        if (numbers.empty()) return line.fail_expected("the number of bytes to read, after the command byte if any");
        if (numbers.size() == 2) {
            if (numbers[0] < 0 || numbers[0] > 255) return line.fail(columns[0], "expected a command byte (0x00 to 0xFF), found \"" + signed_to_text(numbers[0]) + "\"");
            step.bytes.push_back(static_cast<std::uint8_t>(numbers[0]));
        }
        std::int64_t count = numbers.back();
        if (count < 1 || count > 4096) return line.fail(columns.back(), "expected the number of bytes to read (1 to 4096), found \"" + signed_to_text(count) + "\"");
        step.read_count = static_cast<int>(count);
    } else {
        return line.fail_expected("write or read");
    }
    if (line.peek_is("expect")) {
        line.skip();
        if (line.peek_is("nack")) {
            line.skip();
            step.expect_nack = true;
            return line.expect_end();
        }
        // A read has a count of at least 1, so zero here means the step is a write.
        if (step.read_count == 0) return line.fail_expected("nack (a write expects only that nobody acknowledges)");
        while (!line.at_end()) {
            std::string pattern;
            if (!line.read_bus_pattern(pattern)) return false;
            step.read_patterns.push_back(pattern);
        }
        // One pattern per byte: "read 2 expect" needs exactly two, and an expect with nothing
        // after it fails too, as 0 is not 2.
        if (step.read_patterns.size() != static_cast<std::size_t>(step.read_count)) {
            return line.fail(line.column_here(), "expected " + signed_to_text(step.read_count) + " expected byte(s), one per byte read, found " +
                                           signed_to_text(static_cast<std::int64_t>(step.read_patterns.size())));
        }
    }
    return line.expect_end();
}

bool parse_raw(LineReader& line, Scenario& scenario, Step& step) {
    line.skip();
    step.kind = StepKind::Raw;
    if (!line.read_chip(step.chip, "the chip whose decoded interface the step drives")) return false;
    step.address = scenario.chips[static_cast<std::size_t>(step.chip)].address;
    if (line.peek_is("start")) step.raw = RawKind::Start;
    else if (line.peek_is("restart")) step.raw = RawKind::Restart;
    else if (line.peek_is("stop")) step.raw = RawKind::Stop;
    else if (line.peek_is("write")) step.raw = RawKind::Write;
    else if (line.peek_is("read")) step.raw = RawKind::Read;
    else return line.fail_expected("start, restart, stop, write BYTE or read");
    line.skip();
    if (step.raw == RawKind::Write) {
        if (!line.read_byte(step.value, "the byte on DI")) return false;
    }
    // Only a read takes an expect, with exactly one pattern; after the other kinds the word is
    // left over and expect_end meets it.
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
    // -1 stands for no chip named; a real index replaces it only if a word follows.
    step.chip = -1;
    if (!line.at_end() && !line.read_chip(step.chip, "a chip name or the end of the line")) return false;
    return line.expect_end();
}

bool parse_note(LineReader& line, Step& step) {
    line.skip();
    step.kind = StepKind::Note;
    if (line.at_end()) return line.fail_expected("the text of the note");
    while (!line.at_end()) {
        // Words are joined by one space, whatever spacing the line had between them.
        if (!step.text.empty()) step.text += ' ';
        step.text += line.peek().text;
        line.skip();
    }
    return true;
}

bool parse_step(LineReader& line, Scenario& scenario, Step& step) {
    if (line.at_end()) return line.fail_expected("a step");
    // A quoted word becomes empty here and so matches no step: "set" in quotes is not the keyword.
    std::string word = line.peek().quoted ? "" : line.peek().text;
    if (word == "set") return parse_set(line, step);
    if (word == "expect") return parse_expect(line, scenario, step);
    if (word == "popup") return parse_popup(line, step);
    if (word == "note") return parse_note(line, step);
    if (word == "wait") {
        line.skip();
        step.kind = StepKind::Wait;
        // Moves the step's column from the word wait to its time; run below does the same.
        step.column = line.column_here();
        return line.read_time(step.time, "how long to wait, such as 20ms") && line.expect_end();
    }
    if (word == "run") {
        line.skip();
        step.kind = StepKind::RunUntil;
        step.column = line.column_here();
        return line.read_time(step.time, "the time until which the run goes on, such as 40ms") && line.expect_end();
    }
    if (word == "i2c") return parse_i2c(line, scenario, step);
    if (word == "raw") return parse_raw(line, scenario, step);
    return line.fail_expected("a step: chip, set, expect, wait, run, at, i2c, raw, popup, note or option");
}

}  // namespace

bool is_check(const Step& step) {
    switch (step.kind) {
        case StepKind::ExpectLevel:
        case StepKind::ExpectBus:
        case StepKind::ExpectPeriod:
        case StepKind::ExpectLog:
        case StepKind::ExpectBreaks:
        // An i2c step counts even without an expect, while a raw step counts only when it carries
        // a pattern.
        case StepKind::I2c:
            return true;
        case StepKind::Raw:
            return !step.read_patterns.empty();
        default:
            return false;
    }
}

bool parse_step_line(LineReader& line, Scenario& scenario, Step& step) {
    step.line = line.line();
    step.column = line.column_here();
    if (line.peek_is("at")) {
        line.skip();
        step.scheduled = true;
        if (!line.read_time(step.at, "the time at which the step runs")) return false;
        // The word is only peeked at, so parse_step still finds it. Steps that take time or use
        // the bus, such as wait and i2c, are refused after at.
        if (!(line.peek_is("set") || line.peek_is("expect") || line.peek_is("popup") || line.peek_is("note"))) {
            return line.fail_expected("set, expect, popup or note after the time of \"at\"");
        }
    }
    // Taken after the prefix, so the source of "at 5ms set ..." starts at set, while step.column
    // still points at the word at.
    std::size_t first = line.position();
    if (!parse_step(line, scenario, step)) return false;
    step.source = line.source_from(first);
    return true;
}

}  // namespace bench
