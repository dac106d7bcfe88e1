/*
 * Turns a chip line or an option line into entries of the scenario, one word at a time. Each
 * reader stops at the first word that does not fit and reports it through the LineReader, which
 * ends the parse. A chip is checked against the parts read so far and joins them only once its
 * whole line is accepted, so a refused line adds no chip.
 */
#include "bench/scenario/scenario_lines.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

bool parse_chip_line(LineReader& line, Scenario& scenario) {
    line.skip();
    ChipLine chip;
    chip.line = line.line();
    if (line.at_end() || line.peek().quoted || !is_identifier(line.peek().text)) {
        return line.fail_expected("a chip name such as U1 (letters, digits and _)");
    }
    std::string name = line.peek().text;
    if (is_bus_name(name) || !pin_user_name(name).empty()) {
        return line.fail(line.column_here(), "expected a chip name, found the pin or bus name \"" + name + "\"");
    }
    if (is_keyword(name)) {
        return line.fail(line.column_here(), "expected a chip name, found the word \"" + name + "\", which steps use");
    }
    // Chips and MCUs share one set of names, because a wire looks up the part before its dot in
    // both lists.
    const std::string taken = name_taken(scenario, name);
    if (!taken.empty()) return line.fail(line.column_here(), "expected a new chip name; " + taken);
    chip.name = name;
    line.skip();
    if (!line.peek_is("address")) return line.fail_expected("\"address\" and the chip's I2C address, 0x20 to 0x27");
    line.skip();
    std::int64_t address = 0;
    if (line.at_end() || !parse_integer(line.peek().text, address) || address < 0x20 || address > 0x27) {
        return line.fail_expected("the chip's I2C address, 0x20 to 0x27 (set by its pins A0 to A2)");
    }
    for (const ChipLine& other : scenario.chips) {
        if (other.address == address) {
            return line.fail(line.column_here(), "expected a free address; " + hex_byte(static_cast<std::uint32_t>(address)) +
                                                     " is taken by " + other.name + " on line " + signed_to_text(other.line));
        }
    }
    // The range check above keeps the address within a byte, so the cast loses nothing.
    chip.address = static_cast<std::uint8_t>(address);
    line.skip();
    // A start time fits only here: after a property, the bare word start has no '=' and the loop
    // below refuses it.
    if (line.peek_is("start")) {
        line.skip();
        if (!line.read_time(chip.start, "the time at which the chip starts")) return false;
    }
    while (!line.at_end()) {
        const Word& word = line.peek();
        std::size_t equals = word.text.find('=');
        std::string key = word.text.substr(0, equals);
        if (equals == std::string::npos || !is_identifier(key)) {
            return line.fail_expected("a property such as TRACE_WR=2 or CLOCK=3.6864MHz, or start TIME after the address");
        }
        std::string value = word.text.substr(equals + 1);
        // For CLOCK=3.6864MHz at column 23, equals is 5 and the value begins at column 29.
        int value_column = word.column + static_cast<int>(equals) + 1;
        if (value.empty()) return line.fail(value_column, "expected a value after \"" + key + "=\"");
        for (const Property& other : chip.properties) {
            if (other.name == key) return line.fail(word.column, "expected each property once; " + key + " is given twice");
        }
        chip.properties.push_back(Property{key, value, line.line(), value_column, false, word.column});
        line.skip();
    }
    scenario.chips.push_back(chip);
    return true;
}

bool parse_option_line(LineReader& line, Scenario& scenario) {
    line.skip();
    if (line.peek_is("continue-on-break")) {
        // The runner joins this flag with the run's own by "or", so a scenario can turn it on but
        // not off.
        scenario.continue_on_break = true;
        line.skip();
        return line.expect_end();
    }
    return line.fail_expected("an option: continue-on-break");
}

}  // namespace bench
