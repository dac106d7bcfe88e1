#pragma once

// The readers of a scenario's kinds of line; each starts at the line's first word.

#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_words.h"

namespace bench {

// "chip NAME address ADDR [start TIME] [PROP=VALUE ...]"
bool parse_chip_line(LineReader& line, Scenario& scenario);
// "mcu NAME KIND FIRMWARE [clock FREQ] [start TIME]"
bool parse_mcu_line(LineReader& line, Scenario& scenario);
// "wire MCU.PIN CHIP.PIN", either way round
bool parse_wire_line(LineReader& line, Scenario& scenario);
// Whether a chip or an MCU already has the name: a message that says where, else "".
std::string name_taken(const Scenario& scenario, const std::string& name);
// "option continue-on-break"
bool parse_option_line(LineReader& line, Scenario& scenario);
// Any step, with "at TIME" in front of those that may run apart from the sequence.
bool parse_step_line(LineReader& line, Scenario& scenario, Step& step);
// The same without the step's source text; source_start is the word where it begins.
bool read_step_line(LineReader& line, Scenario& scenario, Step& step, std::size_t& source_start);

}  // namespace bench
