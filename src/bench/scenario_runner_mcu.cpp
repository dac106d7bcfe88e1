// The runner's part in the MCUs of a scenario: placing them and their wires, their pins in
// set and expect, their serial ports, and what they ask of the board.
#include <algorithm>

#include "bench/output_files.h"
#include "bench/scenario_runner.h"
#include "bench/text_format.h"
#include "bench/units.h"

namespace bench {

namespace {

const char* const bench_source = "bench";

}  // namespace

bool ScenarioRunner::place_mcus(int& status) {
    for (const McuLine& line : scenario_.mcus) {
        if (options_.make_mcu == nullptr) {
            say_error(scenario_.file + ":" + signed_to_text(line.line) +
                      ":1: expected no mcu line: this bench was built without simavr (libsimavr-dev), which runs MCUs");
            status = exit_usage;
            return false;
        }
        std::string problem;
        std::unique_ptr<McuPart> mcu = options_.make_mcu(line, *this, problem);
        if (mcu == nullptr) {
            say_error("error: " + line.name + ": " + problem);
            status = exit_model_problem;
            return false;
        }
        log_.line(0, bench_source, "place " + line.name + " (" + line.kind->name + ", " + signed_to_text(line.hertz) + " Hz) running " +
                                       line.firmware);
        mcus_.push_back(std::move(mcu));
        serial_lines_.emplace_back();
    }
    for (const WireLine& wire : scenario_.wires) {
        McuPart& mcu = *mcus_[static_cast<std::size_t>(wire.mcu)];
        Chip& chip = *chips_[static_cast<std::size_t>(wire.chip)];
        Net& net = nets_.emplace_back();
        net.add(&mcu.pin(wire.mcu_pin), mcu.name() + "." + wire.mcu_pin_text);
        net.add(chip.pins.pin_named(wire.chip_pin), chip.name + "." + wire.chip_pin);
        // The net's level from the start: a chip's INT is pulled up.
        net.update(0);
    }
    return true;
}

BenchPin& ScenarioRunner::step_pin(const Step& step) {
    if (step.mcu >= 0) return mcus_[static_cast<std::size_t>(step.mcu)]->pin(step.mcu_pin);
    return *chips_[static_cast<std::size_t>(step.chip)]->pins.pin_named(step.signal);
}

std::string ScenarioRunner::step_pin_name(const Step& step) const {
    return scenario_.mcus[static_cast<std::size_t>(step.mcu)].name + "." + step.signal;
}

void ScenarioRunner::bus_trace(const std::string& lines) {
    if (options_.bus_trace == nullptr) return;
    const int error = write_all(options_.bus_trace, lines.data(), lines.size());
    if (error != 0 && bus_trace_error_ == 0) bus_trace_error_ = error;
}

// An i2c step does not wait for an MCU's transaction: it is refused while one goes on.
std::string ScenarioRunner::mcu_bus_refusal() const {
    for (const auto& mcu : mcus_) {
        SimTime since = 0;
        if (mcu->holds_bus(since)) {
            return "expected the bus free, found " + mcu->name() + "'s transaction going since " + time_text(since) +
                   " (an i2c step does not wait for an MCU's)";
        }
    }
    return "";
}

void ScenarioRunner::mcu_crashed(McuPart&, const std::string& text) {
    say_error("error: " + text);
    stop(exit_firmware_crashed, kernel_.now(), "error: " + text);
}

void ScenarioRunner::serial_line(McuPart& mcu, const std::string& text) {
    if (!scenario_.uses_serial_expectations) return;
    std::size_t index = 0;
    while (mcus_[index].get() != &mcu) ++index;
    serial_lines_[index].lines.push_back(text);
    if (serial_waiting_ && serial_wait_.mcu == static_cast<int>(index) && take_serial_line(serial_wait_.mcu, serial_wait_.text, true)) {
        serial_wait_over(kernel_.now(), true);
    }
}

// A line containing text after the mark of expect serial or of wait serial, which then
// moves past it; the lines that both marks have passed are let go.
bool ScenarioRunner::take_serial_line(int mcu, const std::string& text, bool wait) {
    SerialLines& serial = serial_lines_[static_cast<std::size_t>(mcu)];
    std::uint64_t& mark = wait ? serial.wait_mark : serial.expect_mark;
    for (std::uint64_t n = mark; n < serial.first + serial.lines.size(); ++n) {
        if (serial.lines[static_cast<std::size_t>(n - serial.first)].find(text) == std::string::npos) continue;
        mark = n + 1;
        const std::uint64_t passed = std::min(serial.expect_mark, serial.wait_mark);
        while (serial.first < passed) {
            serial.lines.pop_front();
            ++serial.first;
        }
        return true;
    }
    return false;
}

bool ScenarioRunner::run_serial_step(const Step& step, SimTime time) {
    McuPart& mcu = *mcus_[static_cast<std::size_t>(step.mcu)];
    const std::string expected = "a serial line of " + mcu.name() + " containing \"" + step.text + "\"";
    switch (step.kind) {
        case StepKind::ExpectSerial:
            check(step, time, take_serial_line(step.mcu, step.text, false), expected, "none since the last match");
            return true;
        case StepKind::SendSerial:
            log_.line(time, bench_source, step.source);
            mcu.send_serial(step.text, time);
            return true;
        default:
            break;
    }
    // wait serial: at once if the line came already, else until it comes or the time is up.
    if (take_serial_line(step.mcu, step.text, true)) {
        check(step, time, true, expected, "");
        return true;
    }
    serial_wait_ = step;
    serial_waiting_ = true;
    ++serial_wait_number_;
    progress_.until = time_after(time, step.time);
    schedule_serial_timeout(time_after(time, step.time));
    return false;
}

void ScenarioRunner::serial_wait_over(SimTime time, bool found) {
    serial_waiting_ = false;
    const Step& step = serial_wait_;
    check(step, time, found,
          "a serial line of " + mcus_[static_cast<std::size_t>(step.mcu)]->name() + " containing \"" + step.text + "\" within " +
              time_text(step.time),
          "none by " + time_text(time));
    continue_at(time);
}

}  // namespace bench
