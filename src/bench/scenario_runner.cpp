#include "bench/scenario_runner.h"

#include <cstdint>

#include "bench/bus_trace.h"
#include "bench/interrupt.h"
#include "bench/output_files.h"
#include "bench/popup_registers.h"
#include "bench/text_format.h"
#include "bench/units.h"
#include "registers/register_table.h"

namespace bench {

namespace {

// What a runner event stands for, in the low three bits of its number; a scheduled step
// carries its index above them, a chip's start the chip's index.
enum class RunnerEvent : std::int64_t { Begin, Continue, Scheduled, End, Settle, StartChip, SerialTimeout };
constexpr std::int64_t event_kinds = 8;

constexpr std::int64_t event_number(RunnerEvent kind, std::size_t index = 0) {
    return static_cast<std::int64_t>(index) * event_kinds + static_cast<std::int64_t>(kind);
}
constexpr RunnerEvent event_kind(std::int64_t arg) { return static_cast<RunnerEvent>(arg % event_kinds); }
constexpr std::size_t event_index(std::int64_t arg) { return static_cast<std::size_t>(arg / event_kinds); }

// Events between two updates of the progress display on a terminal, and between two checks
// that simulated time still moves on.
constexpr std::uint64_t progress_interval = 1u << 18;
// So many checks in a row at one instant (some ten million events) mean that events keep
// scheduling events for the same time: the run would never end.
constexpr int stuck_checks = 40;

const char* const bench_source = "bench";

bool matches(const std::string& levels, const std::string& pattern) {
    if (levels.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != levels[i]) return false;
    }
    return true;
}

// Eight levels as a byte where all are 0 or 1 ("0x5A"), else as levels ("0b0101zzzz").
std::string byte_text(const std::string& levels) {
    std::uint32_t value = 0;
    for (char c : levels) {
        if (c != '0' && c != '1') return "0b" + levels;
        value = value * 2 + (c == '1' ? 1u : 0u);
    }
    return hex_byte(value);
}

std::string chip_text(const Chip& chip) { return chip.name + " (" + hex_byte(chip.address) + ")"; }

// The transaction's chip as chip_text gives it, or its address where no chip sits there.
std::string target_text(const I2cTransaction& t) { return t.chip != nullptr ? chip_text(*t.chip) : hex_byte(t.address); }

// The bytes read, a line "read from U1 (0x20): 0x12 0x34" for each run of them from one chip.
std::vector<std::string> read_lines(const I2cTransaction& t) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < t.read_levels.size(); ++i) {
        Chip* from = t.read_chips[i];
        if (i == 0 || from != t.read_chips[i - 1]) lines.push_back("read from " + chip_text(*from) + ":");
        lines.back() += " " + byte_text(t.read_levels[i]);
    }
    return lines;
}

// Expectations on the pins and the chip see them at the end of their instant; a transaction's
// expectations are checked when it ends.
bool waits_for_end_of_instant(const Step& step) {
    return is_check(step) && step.kind != StepKind::I2c && step.kind != StepKind::Raw;
}

// A run's limit that no event lies beyond.
constexpr SimTime end_of_time = INT64_MAX;

// The VCD scope of the bus wires that the master drives.
const char* const bus_scope = "i2c";

}  // namespace

void ScenarioRunner::ProgressDisplay::fire(SimTime time, std::int64_t) {
    if (time == last_time) {
        if (++checks_at_one_time >= stuck_checks && !stuck) {
            stuck = true;
            log->failure(time, "bench", "error: the run is stuck at " + time_text(time) +
                                            ": millions of events without time moving on");
            kernel->halt();
        }
    } else {
        last_time = time;
        checks_at_one_time = 0;
    }
    if (log->terminal()) {
        log->progress("simulated " + time_text(time) + (until >= 0 ? " of " + time_text(until) : std::string()) + " ...");
    }
    runner->look_around(time);
}

ScenarioRunner::ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log,
                               RunOptions options)
    : scenario_(scenario), library_(library), log_(log), options_(options), master_(&kernel_),
      wires_(&kernel_, &log_) {
    breaks_.continue_on_break = options.continue_on_break || scenario.continue_on_break;
    std::size_t width = 5;
    for (const ChipLine& line : scenario.chips) {
        chips_.push_back(std::make_unique<Chip>(line.name, line.address, line.properties, scenario.file,
                                                &kernel_, &log_, &breaks_));
        if (line.name.size() > width) width = line.name.size();
    }
    log_.set_source_width(width);
    log_.remember_model_lines(scenario.uses_log_expectations);
    checks_total_ = scenario.checks;
}

ScenarioRunner::~ScenarioRunner() {
    // The library frees its own objects; nothing of theirs runs after this.
    for (auto& chip : chips_) {
        if (chip->model != nullptr) library_.destroy(chip->model);
        chip->model = nullptr;
    }
}

bool ScenarioRunner::place_chips(int& status) {
    for (auto& chip : chips_) {
        chip->model = library_.create(nullptr, &chip->instance);
        if (chip->model == nullptr) {
            say_error("error: the model library made no object for " + chip->name);
            status = exit_model_problem;
            return false;
        }
        log_.line(0, bench_source, "place " + chip->name + " at address " + hex_byte(chip->address));
        chip->model->bind_to_host(&chip->instance, &chip->circuit);
        chip->instance.check_unread_properties();
        bool ok = true;
        for (const SetupProblem& problem : chip->instance.problems()) {
            // Errors go to standard error: the scenario's read as the parser's do.
            say_error(problem.scenario_fault ? problem.text : "error: " + chip->name + ": " + problem.text);
            if (status != exit_usage) status = problem.scenario_fault ? exit_usage : exit_model_problem;
            ok = false;
        }
        if (!ok) return false;
        if (chip->instance.popup() == nullptr) {
            log_.line(0, bench_source, chip->name + " made no popup");
        }
    }
    return true;
}

int ScenarioRunner::run() {
    int status = exit_passed;
    if (!open(status)) return status;
    kernel_.run(end_of_time);
    return close(status);
}

bool ScenarioRunner::open(int& status) {
    if (!place_chips(status)) return false;
    if (!place_mcus(status)) return false;

    if (options_.vcd != nullptr) {
        // The master plays its transactions on the bus wires only for the waveform.
        master_.set_wires(&wires_);
        vcd_.set_buses(options_.vcd_buses);
        vcd_.add_wires(bus_scope, {&wires_.scl(), &wires_.sda()});
        for (auto& chip : chips_) vcd_.add_chip(chip->name, chip->pins);
        // Each MCU's wired pins, in the order of the wire lines.
        for (std::size_t m = 0; m < mcus_.size(); ++m) {
            std::vector<BenchPin*> wired;
            for (const WireLine& wire : scenario_.wires) {
                if (wire.mcu == static_cast<int>(m)) wired.push_back(&mcus_[m]->pin(wire.mcu_pin));
            }
            if (!wired.empty()) vcd_.add_wires(mcus_[m]->name(), wired);
        }
        vcd_.set_limit(options_.vcd_limit);
        vcd_.begin(options_.vcd);
        kernel_.set_time_observer(&vcd_);
    }
    progress_.runner = this;
    progress_.log = &log_;
    progress_.kernel = &kernel_;
    const std::uint64_t limit = options_.event_limit;
    kernel_.set_progress(&progress_, limit > 0 && limit < progress_interval ? limit : progress_interval);

    kernel_.schedule(0, this, event_number(RunnerEvent::Begin));
    for (std::size_t i = 0; i < scenario_.chips.size(); ++i) {
        const SimTime start = scenario_.chips[i].start;
        if (start == 0) continue;
        ++scheduled_left_;
        kernel_.schedule(start, this, event_number(RunnerEvent::StartChip, i));
    }
    for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
        const Step& step = scenario_.steps[i];
        if (!step.scheduled) continue;
        ++scheduled_left_;
        kernel_.schedule(step.at, this, event_number(RunnerEvent::Scheduled, i));
    }
    return true;
}

int ScenarioRunner::close(int status) {
    SimTime end = kernel_.now();

    if (progress_.stuck) {
        status = exit_model_problem;
    } else if (stop_status_ != exit_passed) {
        status = stop_status_;
    } else if (breaks_.halted) {
        log_.failure(end, bench_source, "run halted by a break (use --continue-on-break to go on)");
    } else if (!finished_ && !serving_) {
        // Nothing left to run, yet the scenario was not through: a step waited on an event
        // that never came.
        ++checks_total_;
        ++failed_;
        log_.failure(end, bench_source, "the run ran out of events before the scenario ended");
    }
    if (open_step_ != nullptr) {
        log_.count_warning();
        log_.failure(end, bench_source, "warning: " + scenario_.file + ":" + signed_to_text(open_step_->line) +
                                            ": the transaction was left open at the end of the run (no stop)");
    }

    for (auto& mcu : mcus_) mcu->end_of_run(end);
    for (auto& chip : chips_) {
        if (chip->model != nullptr) chip->model->on_run_event(4);
    }
    write_popup_file();
    if (options_.vcd != nullptr) {
        vcd_.finish(end);
        warn_vcd_limit();
    }

    std::uint64_t unrun = checks_total_ > passed_ + failed_ ? checks_total_ - passed_ - failed_ : 0;
    std::string summary = "summary: " + signed_to_text(static_cast<std::int64_t>(checks_total_)) +
                          (checks_total_ == 1 ? " expectation, " : " expectations, ") + signed_to_text(static_cast<std::int64_t>(passed_)) + " passed, " +
                          signed_to_text(static_cast<std::int64_t>(failed_)) + " failed";
    if (unrun > 0) summary += ", " + signed_to_text(static_cast<std::int64_t>(unrun)) + " not run";
    summary += "; run ended at " + time_text(end);
    if (failed_ > 0 || unrun > 0) log_.plain_always(summary);
    else log_.plain(summary);

    if (status != exit_passed) return status;
    if (log_.write_error() != 0 || vcd_.write_error() != 0 || bus_trace_error_ != 0 || popup_error_ != 0) {
        return exit_output_failed;
    }
    if (failed_ > 0) return exit_failed;
    if (breaks_.halted && unrun > 0) return exit_halted;
    return exit_passed;
}

void ScenarioRunner::fire(SimTime time, std::int64_t arg) {
    switch (event_kind(arg)) {
        case RunnerEvent::Begin: begin(time); break;
        case RunnerEvent::Continue: continue_sequence(time); break;
        case RunnerEvent::Scheduled: {
            const Step& step = scenario_.steps[event_index(arg)];
            if (waits_for_end_of_instant(step) && kernel_.pending_at(time)) {
                wait_for_end_of_instant(time, arg);
                break;
            }
            // A transaction that starts counts as done when it ends.
            if (!run_step(step, time)) break;
            --scheduled_left_;
            finish_if_done(time);
            break;
        }
        case RunnerEvent::End:
            finished_ = true;
            kernel_.halt();
            break;
        case RunnerEvent::Settle: settle(time); break;
        case RunnerEvent::StartChip:
            start_chip(*chips_[event_index(arg)], time);
            --scheduled_left_;
            finish_if_done(time);
            break;
        case RunnerEvent::SerialTimeout:
            if (serial_waiting_ && static_cast<std::int64_t>(event_index(arg)) == serial_wait_number_) serial_wait_over(time, false);
            break;
    }
}

// Expectations that wait for the end of their instant wait together behind one event: each
// rescheduling itself would keep the other pending, and the instant would never end.
void ScenarioRunner::wait_for_end_of_instant(SimTime time, std::int64_t arg) {
    waiting_.push_back(arg);
    if (!settle_queued_) {
        settle_queued_ = true;
        kernel_.schedule(time, this, event_number(RunnerEvent::Settle));
    }
}

void ScenarioRunner::settle(SimTime time) {
    if (kernel_.pending_at(time)) {
        kernel_.schedule(time, this, event_number(RunnerEvent::Settle));
        return;
    }
    settle_queued_ = false;
    std::vector<std::int64_t> ready;
    ready.swap(waiting_);
    for (std::int64_t arg : ready) fire(time, arg);
}

void ScenarioRunner::begin(SimTime time) {
    // The steps that set up the board before anything else happens: the chips take the
    // ports as these left them for their references.
    while (const Step* step = next_in_sequence()) {
        bool setup = step->kind == StepKind::SetPin || step->kind == StepKind::SetBus ||
                     step->kind == StepKind::I2cSpeed || step->kind == StepKind::Note;
        if (!setup) break;
        run_step(take_from_sequence(), time);
    }
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        if (scenario_.chips[i].start == 0) start_chip(*chips_[i], time);
    }
    for (auto& mcu : mcus_) mcu->start();
    continue_sequence(time);
}

// As the host starts a chip: the ports as they stand become its references, then its clock
// output and sampling start, and from then on it reads its ports at every change.
void ScenarioRunner::start_chip(Chip& chip, SimTime time) {
    chip.model->on_step(time, 2);
    chip.model->on_step(time, 1);
    chip.watch_ports();
}

// The next step of the sequence, nullptr after the last; read ahead once with a reader.
const Step* ScenarioRunner::next_in_sequence() {
    if (options_.reader != nullptr) {
        if (!next_read_) {
            has_next_ = options_.reader->next(next_);
            next_read_ = true;
        }
        return has_next_ ? &next_ : nullptr;
    }
    while (next_step_ < scenario_.steps.size() && scenario_.steps[next_step_].scheduled) ++next_step_;
    return next_step_ < scenario_.steps.size() ? &scenario_.steps[next_step_] : nullptr;
}

// The step that next_in_sequence() answered, which stays where it is until the next take:
// a transaction refers to its step until it is done.
const Step& ScenarioRunner::take_from_sequence() {
    if (options_.reader != nullptr) {
        taken_ = std::move(next_);
        next_read_ = false;
        return taken_;
    }
    return scenario_.steps[next_step_++];
}

void ScenarioRunner::continue_sequence(SimTime time) {
    progress_.until = -1;
    while (const Step* next = next_in_sequence()) {
        const Step& step = *next;
        if (time >= time_range_end) {
            scenario_error(step, time, "expected the run to reach this step before 9,000,000 s, found it at " +
                                           time_text(time));
            return;
        }
        if (waits_for_end_of_instant(step) && kernel_.pending_at(time)) {
            // An expectation sees the pins as they stand at the end of the instant, after
            // every event of this time, whoever scheduled it first.
            wait_for_end_of_instant(time, event_number(RunnerEvent::Continue));
            return;
        }
        if (!run_step(take_from_sequence(), time)) return;
    }
    sequence_done_ = true;
    finish_if_done(time);
}

void ScenarioRunner::continue_at(SimTime time) { kernel_.schedule(time, this, event_number(RunnerEvent::Continue)); }

void ScenarioRunner::schedule_serial_timeout(SimTime time) {
    kernel_.schedule(time, this, event_number(RunnerEvent::SerialTimeout, static_cast<std::size_t>(serial_wait_number_)));
}

void ScenarioRunner::finish_if_done(SimTime time) {
    // A served board runs until its server stops.
    if (serving_) return;
    if (sequence_done_ && scheduled_left_ == 0 && !finished_) {
        // Behind whatever is already queued for this instant.
        kernel_.schedule(time, this, event_number(RunnerEvent::End));
    }
}

void ScenarioRunner::check(const Step& step, SimTime time, bool ok, const std::string& expected,
                           const std::string& found) {
    // A served client's step has no line in the file.
    const bool client_step = serving_ && step.line == 0;
    if (ok) {
        ++passed_;
        log_.line(time, bench_source, (client_step ? "ok    ctl: " : "ok    line " + signed_to_text(step.line) + ": ") + expected);
    } else {
        ++failed_;
        log_.failure(time, bench_source, "FAIL  " + (client_step ? std::string("ctl") : scenario_.file + ":" + signed_to_text(step.line)) +
                                             ": expected " + expected + ", found " + found);
    }
}

void ScenarioRunner::show_popup(Chip& chip, SimTime time) {
    PopupScreen* popup = chip.instance.popup();
    if (popup == nullptr) {
        log_.line(time, chip.name, "popup: the chip made none");
        return;
    }
    log_.line(time, chip.name, "popup " + popup->caption());
    for (const std::string& row : popup->rows(options_.log_colours)) log_.plain(row);
}

void ScenarioRunner::write_popup_file() {
    if (options_.popup == nullptr) return;
    std::string text;
    for (auto& chip : chips_) {
        PopupScreen* popup = chip->instance.popup();
        if (!text.empty()) text += "\n";
        text += chip->name + ": " + (popup == nullptr ? std::string("(no popup)") : popup->caption()) + "\n";
        if (popup == nullptr) continue;
        for (const std::string& row : popup->rows(options_.popup_colours)) text += row + "\n";
    }
    popup_error_ = write_all(options_.popup, text.data(), text.size());
}

// What may end a run before its scenario does: a signal, an output that failed, the
// fuzzer's event limit; and the waveform reaching its size limit, which only warns.
void ScenarioRunner::look_around(SimTime time) {
    warn_vcd_limit();
    const int signal = options_.interrupt != nullptr ? *options_.interrupt : 0;
    if (signal != 0) {
        stop(exit_interrupted, time, std::string("interrupted by ") + signal_name(signal) + " at " + time_text(time) +
                                         ": the run stops here");
    } else if (log_.write_error() != 0 || vcd_.write_error() != 0 || bus_trace_error_ != 0) {
        stop(exit_output_failed, time, "an output could not be written: the run stops at " + time_text(time));
    } else if (options_.event_limit > 0 && kernel_.events_run() >= options_.event_limit) {
        stop(exit_interrupted, time, "the run stops at " + time_text(time) + " after its limit of " +
                                         signed_to_text(static_cast<std::int64_t>(options_.event_limit)) + " events");
    }
}

void ScenarioRunner::say_error(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), options_.errors);
}

void ScenarioRunner::stop(int status, SimTime time, const std::string& text) {
    if (stop_status_ != exit_passed) return;
    stop_status_ = status;
    log_.failure(time, bench_source, text);
    kernel_.halt();
}

// A mistake in the scenario that only the run reveals: reported as the parser reports one,
// and the run stops.
void ScenarioRunner::scenario_error(const Step& step, SimTime time, const std::string& text) {
    const std::string where = scenario_.file + ":" + signed_to_text(step.line) + ":" + signed_to_text(step.column);
    say_error(where + ": " + text);
    stop(exit_usage, time, "error: " + where + ": " + text);
}

// A step that failed: its own check where it is one, else one more failure that no check of
// the scenario stands for.
void ScenarioRunner::fail_step(const Step& step, SimTime time, const std::string& text) {
    if (!is_check(step)) ++checks_total_;
    ++failed_;
    log_.failure(time, bench_source, "FAIL  " + scenario_.file + ":" + signed_to_text(step.line) + ": " + text);
}

void ScenarioRunner::warn_vcd_limit() {
    if (!vcd_.limit_reached() || vcd_limit_warned_) return;
    vcd_limit_warned_ = true;
    log_.count_warning();
    log_.failure(kernel_.now(), bench_source,
                 "warning: the waveform reached its size limit of " + signed_to_text(static_cast<std::int64_t>(options_.vcd_limit)) +
                     " bytes (--vcd-limit) and ends at " + time_text(vcd_.ended_at()) + "; the run goes on");
}

bool ScenarioRunner::run_step(const Step& step, SimTime time) {
    Chip* chip = step.chip >= 0 ? chips_[static_cast<std::size_t>(step.chip)].get() : nullptr;
    std::string qualified = step.mcu >= 0 ? step_pin_name(step)
                            : chip != nullptr && chips_.size() > 1 ? chip->name + "." + step.signal : step.signal;
    switch (step.kind) {
        case StepKind::SetPin: {
            log_.line(time, bench_source, step.source);
            step_pin(step).set_external(step.drive, time);
            return true;
        }
        case StepKind::SetBus: {
            log_.line(time, bench_source, step.source);
            BenchBus* bus = chip->pins.bus_named(step.signal);
            if (step.release) bus->release_external(time);
            else bus->set_external(step.value, time);
            return true;
        }
        case StepKind::ExpectLevel: {
            Level level = step_pin(step).level();
            std::string found(1, level_char(level));
            Level wanted = step.pattern == "1" ? Level::High : step.pattern == "0" ? Level::Low
                         : step.pattern == "z" ? Level::Floating : Level::Conflict;
            check(step, time, found == step.pattern, qualified + " " + level_name(wanted), level_name(level));
            return true;
        }
        case StepKind::ExpectBus: {
            std::string levels = chip->pins.bus_named(step.signal)->levels();
            check(step, time, matches(levels, step.pattern), qualified + " " + byte_text(step.pattern), byte_text(levels));
            return true;
        }
        case StepKind::ExpectPeriod: {
            BenchPin* pin = &step_pin(step);
            std::string expected = qualified + " period " + time_text(step.time) +
                                   (step.tolerance > 0 ? " within " + time_text(step.tolerance) : "");
            if (pin->rising_edges() < 2) {
                check(step, time, false, expected,
                      signed_to_text(static_cast<std::int64_t>(pin->rising_edges())) + " rising edge(s), no full period yet");
                return true;
            }
            SimTime period = pin->last_rise() - pin->previous_rise();
            SimTime difference = period > step.time ? period - step.time : step.time - period;
            check(step, time, difference <= step.tolerance, expected, time_text(period));
            return true;
        }
        case StepKind::ExpectLog: {
            bool found = log_.take_model_line_containing(step.text);
            check(step, time, found, "a log line containing \"" + step.text + "\"", "none since the last match");
            return true;
        }
        case StepKind::ExpectBreaks: {
            check(step, time, breaks_.count == static_cast<std::uint64_t>(step.count),
                  signed_to_text(step.count) + " break(s)", signed_to_text(static_cast<std::int64_t>(breaks_.count)));
            return true;
        }
        case StepKind::ExpectRegister: {
            const std::string name = mcp23016::register_table[step.value].name;
            const std::string expected = "register " + (chips_.size() > 1 ? chip->name + "." : std::string()) + name + " " +
                                         byte_text(step.pattern);
            std::uint8_t value = 0;
            std::string problem = read_register(*chip, name, value);
            if (!problem.empty()) check(step, time, false, expected, problem);
            else check(step, time, matches(binary_byte(value).substr(2), step.pattern), expected, hex_byte(value));
            return true;
        }
        case StepKind::I2cSpeed: {
            log_.line(time, bench_source, step.source);
            master_.set_speed(step.hertz);
            return true;
        }
        case StepKind::I2c:
        case StepKind::Raw:
            return start_transaction(step, chip, time);
        case StepKind::Wait: {
            const SimTime until = time_after(time, step.time);
            if (until >= time_range_end) {
                scenario_error(step, time, "expected a wait that ends before 9,000,000 s, found " + time_text(step.time) +
                                               " from " + time_text(time));
                return false;
            }
            progress_.until = until;
            kernel_.schedule(until, this, event_number(RunnerEvent::Continue));
            return false;
        }
        case StepKind::RunUntil:
            if (step.time < time) {
                fail_step(step, time, "expected to run until " + time_text(step.time) + ", found the run at " +
                                          time_text(time) + " already");
                return true;
            }
            progress_.until = step.time;
            kernel_.schedule(step.time, this, event_number(RunnerEvent::Continue));
            return false;
        case StepKind::Popup:
            for (auto& c : chips_) {
                if (chip != nullptr && c.get() != chip) continue;
                c->model->on_run_event(2);
                show_popup(*c, time);
            }
            return true;
        case StepKind::Note:
            log_.line(time, bench_source, "note: " + step.text);
            return true;
        case StepKind::ExpectSerial:
        case StepKind::WaitSerial:
        case StepKind::SendSerial:
            return run_serial_step(step, time);
    }
    return true;
}

bool ScenarioRunner::open_served(int& status) {
    serving_ = true;
    // Every step of a client's is an expectation of its own, or none.
    log_.remember_model_lines(true);
    if (!open(status)) return false;
    run_until(0);
    return true;
}

void ScenarioRunner::run_until(SimTime time) {
    if (time < kernel_.now()) time = kernel_.now();
    kernel_.run(time);
    kernel_.advance_to(time);
}

bool ScenarioRunner::serve_step(const Step& step) {
    // An expectation sees the pins as they stand at the end of the present instant.
    run_until(kernel_.now());
    if (step.kind == StepKind::Wait) {
        run_until(time_after(kernel_.now(), step.time));
        return true;
    }
    std::uint64_t failed = failed_;
    if (is_check(step)) ++checks_total_;
    run_step(step, kernel_.now());
    run_until(kernel_.now());
    return failed_ == failed;
}

void ScenarioRunner::serve_transaction(I2cTransaction& transaction, const std::string& description) {
    run_until(kernel_.now());
    log_.line(kernel_.now(), bench_source, description);
    transaction_step_ = nullptr;
    master_.start(&transaction, this);
    // i2c_done halts the kernel at the transaction's end; the master gives up after its
    // timeout if HOLD never falls, so this always ends.
    while (master_.busy() && kernel_.run(end_of_time)) {
    }
}

Chip* ScenarioRunner::chip_at(std::uint8_t address) {
    for (auto& chip : chips_) {
        if (chip->address == address) return chip.get();
    }
    return nullptr;
}

int ScenarioRunner::close_served() { return close(exit_passed); }

void ScenarioRunner::served_transaction_done(I2cTransaction& t, SimTime time) {
    const std::string target = target_text(t);
    if (t.abandoned) {
        log_.failure(time, bench_source, "HOLD did not fall again within " + time_text(I2cMaster::hold_timeout) +
                                             "; transaction with " + target + " abandoned");
    } else if (!t.acknowledged) {
        log_.line(time, bench_source, "no acknowledge from " + hex_byte(unacknowledged_address(t)));
    }
    for (const std::string& line : read_lines(t)) log_.line(time, bench_source, line);
    kernel_.halt();
}

bool ScenarioRunner::start_transaction(const Step& step, Chip* chip, SimTime time) {
    log_.line(time, bench_source, step.source);
    std::string refusal = bus_refusal(step);
    if (!refusal.empty()) {
        fail_step(step, time, refusal);
        return true;
    }
    transaction_ = I2cTransaction{};
    transaction_.address = step.address;
    transaction_.chip = chip;
    transaction_.segments = step.segments;
    transaction_.continues = step.continues;
    transaction_.stops = !step.leaves_open;
    if (step.kind == StepKind::Raw) {
        transaction_.raw = true;
        transaction_.raw_kind = step.raw;
        transaction_.raw_byte = step.value;
        bool strobe = step.raw == RawKind::Write || step.raw == RawKind::Read;
        if (strobe && chip->pins.hold().level() == Level::High) {
            log_.count_warning();
            log_.failure(time, bench_source, "warning: " + scenario_.file + ":" + signed_to_text(step.line) + ": " +
                                                 (step.raw == RawKind::Write ? "DI_S" : "DO_S") +
                                                 " strobe while HOLD is high (the chip is stretching the clock)");
        }
    }
    transaction_step_ = &step;
    master_.start(&transaction_, this);
    return false;
}

// Why the bus cannot take the step now, or "".
std::string ScenarioRunner::bus_refusal(const Step& step) const {
    const std::string mcu = mcu_bus_refusal();
    if (!mcu.empty()) return mcu;
    if (master_.busy()) {
        return "expected the bus free, found the transaction of line " + signed_to_text(transaction_step_->line) +
               " still going";
    }
    if (step.kind == StepKind::Raw) return "";
    if (step.continues && open_step_ == nullptr) {
        return "expected an open transaction to carry on, found none (each i2c step ends with a stop unless it ends with open)";
    }
    if (step.continues && open_step_->address != step.address) {
        return "expected the address of the open transaction, " + hex_byte(open_step_->address) + ", found " + hex_byte(step.address);
    }
    if (!step.continues && open_step_ != nullptr) {
        return "expected the bus free, found the transaction of line " + signed_to_text(open_step_->line) +
               " open (carry it on with restart, or close it with stop)";
    }
    return "";
}

// As a user reads a register off the screen: the popup redrawn (run event 2) and the value
// taken from its text; the bench neither logs that popup nor touches the bus.
std::string ScenarioRunner::read_register(Chip& chip, const std::string& name, std::uint8_t& value) {
    chip.model->on_run_event(2);
    PopupScreen* popup = chip.instance.popup();
    if (popup == nullptr) return "no popup from the chip to read it from";
    if (!register_from_popup(popup->rows(false), name, value)) return "no row \"" + name + ":\" with a $XX value in the chip's popup";
    return "";
}

void ScenarioRunner::i2c_done(I2cTransaction& t, SimTime time) {
    if (transaction_step_ == nullptr) {
        served_transaction_done(t, time);
        return;
    }
    const Step& step = *transaction_step_;
    if (!t.raw) {
        // Left open only when the chip took part all through; the master stops on a missing
        // acknowledge, and a transaction given up is over.
        bool open = !t.stops && t.acknowledged && !t.abandoned;
        // A copy: a step read again from the text is gone once the next is read.
        if (open) open_copy_ = step;
        open_step_ = open ? &open_copy_ : nullptr;
        if (!t.abandoned) bus_trace(bus_trace_lines(t));
    }
    const std::string target = target_text(t);
    // A transaction is one check: its acknowledge (or its "expect nack"), then its bytes.
    bool checked = false;
    if (t.abandoned) {
        fail_step(step, time, "expected HOLD to fall again within " + time_text(I2cMaster::hold_timeout) +
                                  ", found it still high; transaction abandoned");
        checked = true;
    } else if (!t.raw && step.expect_nack) {
        check(step, time, !t.acknowledged, "no acknowledge from " + hex_byte(t.address), "an acknowledge from " + target);
        checked = true;
    } else if (!t.raw && !t.acknowledged) {
        check(step, time, false, "an acknowledge from " + hex_byte(t.address), "none (no chip at that address)");
        checked = true;
    }
    if (!t.read_levels.empty()) {
        std::string found;
        for (const std::string& levels : t.read_levels) found += " " + byte_text(levels);
        log_.line(time, bench_source, "read from " + target + ":" + found);
        if (!checked && !step.read_patterns.empty()) {
            bool ok = step.read_patterns.size() == t.read_levels.size();
            std::string expected;
            for (std::size_t i = 0; i < step.read_patterns.size(); ++i) {
                expected += " " + byte_text(step.read_patterns[i]);
                if (ok && !matches(t.read_levels[i], step.read_patterns[i])) ok = false;
            }
            check(step, time, ok, "read from " + target + ":" + expected, found.substr(1));
            checked = true;
        }
    }
    // An acknowledged transaction with nothing more to check has passed; the log has its line.
    if (!checked && is_check(step)) {
        if (t.raw) check(step, time, false, "a byte read from DO", "none");
        else ++passed_;
    }
    if (step.scheduled) {
        --scheduled_left_;
        finish_if_done(time);
    } else {
        kernel_.schedule(time, this, event_number(RunnerEvent::Continue));
    }
}

}  // namespace bench
