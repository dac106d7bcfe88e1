#include "bench/scenario/scenario.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario_lines.h"

namespace bench {

namespace {

// Editors may write one at the start of a file; it is no part of the first line.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

std::size_t first_line_start(const std::string& text) { return text.rfind(byte_order_mark, 0) == 0 ? 3 : 0; }

// The line that starts at start, without its '\n' and one '\r' before it; moves start to the
// next line, or past the end after the last.
std::string take_line(const std::string& text, std::size_t& start) {
    std::size_t end = text.find('\n', start);
    std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!one.empty() && one.back() == '\r') one.pop_back();
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    return one;
}

// Every line checked; with keep_sequence, every step kept, else only the scheduled ones.
bool parse_lines(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error,
                 bool keep_sequence) {
    scenario = Scenario{};
    scenario.file = file;
    LineReader line(scenario, error);
    int line_number = 0;
    // The earliest time the sequence can have reached: waits add up, a run moves it on.
    SimTime earliest = 0;
    // Whether a step came before, kept or not: the chips are placed before the first one.
    bool stepped = false;
    std::size_t start = first_line_start(text);
    while (start <= text.size()) {
        const std::string one = take_line(text, start);
        ++line_number;
        if (!line.split(one, line_number)) return false;
        if (line.empty()) continue;
        if (line.peek_is("chip")) {
            if (stepped) {
                return line.fail(line.peek().column,
                                 "expected a step: chips are placed before the first step, so move this chip line above it");
            }
            if (!parse_chip_line(line, scenario)) return false;
        } else if (line.peek_is("option")) {
            if (!parse_option_line(line, scenario)) return false;
        } else {
            Step step;
            stepped = true;
            if (!parse_step_line(line, scenario, step)) return false;
            if (is_check(step)) ++scenario.checks;
            if (!step.scheduled && step.kind == StepKind::Wait) {
                if (time_after(earliest, step.time) >= time_range_end) {
                    return line.fail(step.column, "expected waits that end before 9,000,000 s; this one ends at " +
                                                      time_text(earliest) + " + " + time_text(step.time) + " or later");
                }
                earliest += step.time;
            }
            if (!step.scheduled && step.kind == StepKind::RunUntil && step.time > earliest) earliest = step.time;
            if (keep_sequence || step.scheduled) scenario.steps.push_back(std::move(step));
        }
    }
    if (scenario.chips.empty()) {
        error.line = 1;
        error.column = 1;
        error.message = "expected at least one chip, placed with a line such as: chip U1 address 0x20";
        return false;
    }
    return true;
}

}  // namespace

bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    return parse_lines(text, file, scenario, error, true);
}

bool check_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    return parse_lines(text, file, scenario, error, false);
}

StepReader::StepReader(const std::string& text, const Scenario& scenario)
    : text_(text), start_(first_line_start(text)) {
    chips_.file = scenario.file;
    chips_.chips = scenario.chips;
}

bool StepReader::next(Step& step) {
    ParseError error;
    LineReader line(chips_, error);
    while (start_ <= text_.size()) {
        const std::string one = take_line(text_, start_);
        ++line_number_;
        // The text was checked whole before: each line reads as it did then.
        if (!line.split(one, line_number_) || line.empty() || line.peek_is("chip") || line.peek_is("option")) continue;
        step = Step{};
        if (!parse_step_line(line, chips_, step) || step.scheduled) continue;
        return true;
    }
    return false;
}

std::string describe(const ParseError& error, const std::string& file) {
    return file + ":" + signed_to_text(error.line) + ":" + signed_to_text(error.column) + ": " + error.message;
}

}  // namespace bench
