/*
 * Applies one parsed step to the board at a given simulated time: steps that set something drive
 * it, expectations read its state and compare it with what the step gives. run chooses the case by
 * the step's kind and hands an expectation's verdict to check, which counts it, logs it and passes
 * it on to record. pass_silently and fail enter the same counts and records for outcomes that
 * their callers have already decided.
 */
#include "bench/scenario/board_steps.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "registers/register_table.h"

namespace bench {

namespace {

const char* const bench_source = "bench";

// before + text + after, made at its size once: text may be as long as a line of the file.
std::string joined(std::string_view before, const std::string& text, std::string_view after) {
    std::string out;
    out.reserve(before.size() + text.size() + after.size());
    out += before;
    out += text;
    out += after;
    return out;
}

}  // namespace

bool matches(const std::string& levels, const std::string& pattern) {
    if (levels.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != levels[i]) return false;
    }
    return true;
}

// file is kept as a reference, not copied, so the string as well as the board must outlive this
// object.
BoardSteps::BoardSteps(Board& board, const std::string& file, bool from_clients)
    : board_(board), file_(file), from_clients_(from_clients) {}

void BoardSteps::record(const Step& step, SimTime started, SimTime time, bool ok, const std::string& failure) {
    if (records == nullptr) return;
    CheckRecord one;
    one.line = step.line;
    one.round = step.round.text();
    one.source = step.source;
    // A negative start is the default of fail and means that no earlier beginning was given: the
    // record then starts and ends at time.
    one.started = started < 0 ? time : started;
    one.ended = time;
    one.passed = ok;
    one.failure = failure;
    records->push_back(std::move(one));
}

void BoardSteps::check(const Step& step, SimTime started, SimTime time, bool ok, const std::string& expected,
                       const std::string& found) {
    const bool client_step = from_clients_ && step.line == 0;
    BenchLog& log = board_.log();
    // Written in parts: an expected text may be as long as a line of the file.
    if (ok) {
        ++counts.passed;
        const std::string head =
            client_step ? "ok    ctl: "
                        : "ok    line " + signed_to_text(step.line) + (step.round.empty() ? "" : " (" + step.round.text() + ")") + ": ";
        log.line(time, bench_source, {head, expected});
        record(step, started, time, true, "");
    } else {
        ++counts.failed;
        const std::string head = "FAIL  " + (client_step ? std::string("ctl") : step_place(file_, step)) + ": expected ";
        log.failure(time, bench_source, {head, expected, ", found ", found});
        // The pointer is tested here too, since the joined failure text would otherwise be built
        // for the call even when record drops it.
        if (records != nullptr) record(step, started, time, false, "expected " + expected + ", found " + found);
    }
}

void BoardSteps::pass_silently(const Step& step, SimTime started, SimTime time) {
    ++counts.passed;
    record(step, started, time, true, "");
}

void BoardSteps::fail(const Step& step, SimTime time, const std::string& text, SimTime started) {
    // A step that is_check does not count raises the total along with the failures; for a check
    // only the failures go up here.
    if (!is_check(step)) ++counts.total;
    ++counts.failed;
    board_.log().failure(time, bench_source, "FAIL  " + step_place(file_, step) + ": " + text);
    record(step, started, time, false, text);
}

void BoardSteps::run(const Step& step, SimTime time) {
    BenchLog& log = board_.log();
    const std::size_t chips = board_.chip_count();
    // Negative indexes give null pointers. The cases below that use chip or mcu directly, such as
    // SetBus and SendSerial, rely on the step naming one.
    Chip* chip = step.chip >= 0 ? &board_.chip(static_cast<std::size_t>(step.chip)) : nullptr;
    McuPart* mcu = step.mcu >= 0 ? &board_.mcu(static_cast<std::size_t>(step.mcu)) : nullptr;
    // The name for the expected texts: an MCU's pin carries its part's name, a chip's pin does so
    // only on a board with several chips, where INT becomes "U1.INT".
    std::string qualified = mcu != nullptr                  ? mcu->name() + "." + step.signal
                            : chip != nullptr && chips > 1 ? chip->name + "." + step.signal
                                                           : step.signal;
    // A pin step's pin: a chip's, or an MCU's.
    auto pin = [&]() -> BenchPin& { return mcu != nullptr ? mcu->pin(step.mcu_pin) : *chip->pins.pin_named(step.signal); };
    switch (step.kind) {
        case StepKind::SetPin:
            log.line(time, bench_source, step.source);
            pin().set_external(step.drive, time);
            return;
        case StepKind::SetBus: {
            log.line(time, bench_source, step.source);
            BenchBus* bus = chip->pins.bus_named(step.signal);
            if (step.release) bus->release_external(time);
            else bus->set_external(step.value, time);
            return;
        }
        case StepKind::ExpectLevel: {
            Level level = pin().level();
            std::string found(1, level_char(level));
            // Needed only to name the level in the expected text; the verdict compares characters.
            // A pattern other than 1, 0 or z is named as a conflict.
            Level wanted = step.pattern == "1" ? Level::High : step.pattern == "0" ? Level::Low
                         : step.pattern == "z" ? Level::Floating : Level::Conflict;
            check(step, time, found == step.pattern, qualified + " " + level_name(wanted), level_name(level));
            return;
        }
        case StepKind::ExpectBus: {
            std::string levels = chip->pins.bus_named(step.signal)->levels();
            check(step, time, matches(levels, step.pattern), qualified + " " + byte_text(step.pattern), byte_text(levels));
            return;
        }
        case StepKind::ExpectPeriod: {
            const BenchPin& edges = pin();
            std::string expected = qualified + " period " + time_text(step.time) +
                                   (step.tolerance > 0 ? " within " + time_text(step.tolerance) : "");
            // A period is the distance between two rising edges, so with fewer than two the check
            // fails before the subtraction.
            if (edges.rising_edges() < 2) {
                check(step, time, false, expected,
                      signed_to_text(static_cast<std::int64_t>(edges.rising_edges())) + " rising edge(s), no full period yet");
                return;
            }
            SimTime period = edges.last_rise() - edges.previous_rise();
            // The larger minus the smaller, so the difference is not negative. With 271268ps
            // expected within 2ps, a period of 271270ps differs by 2 and passes, 271271ps by 3 and
            // fails.
            SimTime difference = period > step.time ? period - step.time : step.time - period;
            check(step, time, difference <= step.tolerance, expected, time_text(period));
            return;
        }
        case StepKind::ExpectLog: {
            bool found = log.take_model_line_containing(step.text);
            check(step, time, found, joined("a log line containing \"", step.text, "\""), "none since the last match");
            return;
        }
        case StepKind::ExpectBreaks: {
            const std::uint64_t breaks = board_.breaks().count;
            // The count must match exactly: one break too many fails just as one too few does.
            check(step, time, breaks == static_cast<std::uint64_t>(step.count), signed_to_text(step.count) + " break(s)",
                  signed_to_text(static_cast<std::int64_t>(breaks)));
            return;
        }
        case StepKind::ExpectRegister: {
            const std::string name = mcp23016::register_table[step.value].name;
            const std::string expected = "register " + (chips > 1 ? chip->name + "." : std::string()) + name + " " +
                                         byte_text(step.pattern);
            std::uint8_t value = 0;
            std::string problem = board_.read_register(*chip, name, value);
            // A non-empty problem becomes the found text of a failed check. Otherwise the first
            // two characters of the binary text are cut off before the comparison, because matches
            // wants equal lengths.
            if (!problem.empty()) check(step, time, false, expected, problem);
            else check(step, time, matches(binary_byte(value).substr(2), step.pattern), expected, hex_byte(value));
            return;
        }
        case StepKind::I2cSpeed:
            log.line(time, bench_source, step.source);
            board_.set_bus_speed(step.hertz);
            return;
        case StepKind::Popup:
            for (std::size_t i = 0; i < chips; ++i) {
                Chip& each = board_.chip(i);
                if (chip != nullptr && &each != chip) continue;
                board_.show_popup(each, time);
            }
            return;
        case StepKind::Note:
            log.line(time, bench_source, {"note: ", step.text});
            return;
        case StepKind::ExpectSerial:
            check(step, time, board_.take_serial_line(static_cast<std::size_t>(step.mcu), step.text, false),
                  joined("a serial line of " + mcu->name() + " containing \"", step.text, "\""), "none since the last match");
            return;
        case StepKind::SendSerial:
            log.line(time, bench_source, step.source);
            mcu->send_serial(step.text, time);
            return;
        // Listed by name instead of under a default, so a compiler that warns about unhandled
        // enumerators points out a new step kind that has no case.
        case StepKind::I2c:
        case StepKind::Raw:
        case StepKind::Wait:
        case StepKind::WaitUntil:
        case StepKind::RunUntil:
        case StepKind::WaitSerial:
        case StepKind::Repeat:
        case StepKind::End:
            return;
    }
}

}  // namespace bench
