/*
 * Takes a scenario's text line by line through one LineReader and hands each line's words to the
 * chip, option or step parser; the first failure ends the parse and leaves the scenario partly
 * filled.
 */
#include "bench/scenario.h"

#include "bench/scenario_lines.h"
#include "bench/text_format.h"

namespace bench {

bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    scenario = Scenario{};
    scenario.file = file;
    LineReader line(scenario, error);
    int line_number = 0;
    std::size_t start = 0;
    // With <=, "a\n" (size 2) gives a second, empty line at start 2, and empty text still gets one
    // pass.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        ++line_number;
        if (!line.split(one, line_number)) return false;
        // Blank and comment-only lines have no words but were counted above, so error positions
        // match the file.
        if (!line.empty()) {
            if (line.peek_is("chip")) {
                if (!parse_chip_line(line, scenario)) return false;
            } else if (line.peek_is("option")) {
                if (!parse_option_line(line, scenario)) return false;
            } else {
                Step step;
                if (!parse_step_line(line, scenario, step)) return false;
                scenario.steps.push_back(step);
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Known only after the last line, so the error points at 1:1 rather than at a line at fault.
    if (scenario.chips.empty()) {
        error.line = 1;
        error.column = 1;
        error.message = "expected at least one chip, placed with a line such as: chip U1 address 0x20";
        return false;
    }
    return true;
}

std::string describe(const ParseError& error, const std::string& file) {
    return file + ":" + signed_to_text(error.line) + ":" + signed_to_text(error.column) + ": " + error.message;
}

}  // namespace bench
