/*
 * Evaluates and words the condition of a wait step: a pin's level, a bus's levels or a register's
 * value, chosen by the step's kind. Nothing is kept between calls, so each look reads the board
 * afresh, and the caller decides when to look. The test and the wording share the step's pattern
 * and the same choice between MCU and chip.
 */
#include "bench/scenario/wait_condition.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/board_steps.h"
#include "registers/register_table.h"

namespace bench {

// An MCU index of 0 or more wins over the chip; otherwise the step must name a valid chip and one
// of its pins.
BenchPin& until_pin(Board& board, const Step& step) {
    if (step.mcu >= 0) return board.mcu(static_cast<std::size_t>(step.mcu)).pin(step.mcu_pin);
    return *board.chip(static_cast<std::size_t>(step.chip)).pins.pin_named(step.signal);
}

bool condition_holds(Board& board, const Step& step, std::string& seen) {
    // Null for an MCU's pin; the bus and register cases dereference it, so their steps need a
    // chip.
    Chip* chip = step.chip >= 0 ? &board.chip(static_cast<std::size_t>(step.chip)) : nullptr;
    switch (step.until) {
        case UntilKind::Level: {
            const Level level = until_pin(board, step).level();
            seen = level_name(level);
            return level_char(level) == step.pattern[0];
        }
        case UntilKind::Bus: {
            const std::string levels = chip->pins.bus_named(step.signal)->levels();
            seen = byte_text(levels);
            return matches(levels, step.pattern);
        }
        case UntilKind::Register: {
            std::uint8_t value = 0;
            const std::string problem = board.read_register(*chip, mcp23016::register_table[step.value].name, value);
            seen = problem.empty() ? hex_byte(value) : problem;
            // A failed read never holds: value may still be its initial 0, which a pattern of
            // eight zeros would match. substr(2) drops the two-character prefix, leaving the
            // digits to compare.
            return problem.empty() && matches(binary_byte(value).substr(2), step.pattern);
        }
    }
    return false;
}

std::string condition_text(Board& board, const Step& step) {
    // An MCU's pin carries its MCU's name; a chip's, where there are several.
    const std::string prefix = step.mcu >= 0              ? board.mcu(static_cast<std::size_t>(step.mcu)).name() + "."
                               : board.chip_count() > 1 ? board.chip(static_cast<std::size_t>(step.chip)).name + "."
                                                        : "";
    std::string what;
    switch (step.until) {
        case UntilKind::Level: {
            // Any pattern other than 1, 0 or z is worded as a conflict.
            const Level wanted = step.pattern == "1" ? Level::High : step.pattern == "0" ? Level::Low
                               : step.pattern == "z" ? Level::Floating : Level::Conflict;
            what = prefix + step.signal + " " + level_name(wanted);
            break;
        }
        case UntilKind::Bus: what = prefix + step.signal + " " + byte_text(step.pattern); break;
        case UntilKind::Register:
            what = "register " + prefix + mcp23016::register_table[step.value].name + " " + byte_text(step.pattern);
            break;
    }
    return what + " within " + time_text(step.time);
}

}  // namespace bench
