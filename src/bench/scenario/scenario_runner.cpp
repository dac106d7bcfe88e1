#include "bench/scenario/scenario_runner.h"

#include <cstdint>

#include "bench/circuit/event_arg.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// What a runner event stands for; a scheduled step's carries the step's index.
enum class RunnerKind : std::int64_t { Begin, Continue, Scheduled, End, Settle };
using RunnerEvent = EventArg<RunnerKind, 8>;

// The kernel's number of a runner event.
constexpr std::int64_t event(RunnerKind kind, std::size_t step = 0) {
    return RunnerEvent{kind, static_cast<std::int64_t>(step)}.pack();
}

const char* const bench_source = "bench";

// Expectations on the pins and the chip see them at the end of their instant; a transaction's
// expectations are checked when it ends.
bool waits_for_end_of_instant(const Step& step) {
    return is_check(step) && step.kind != StepKind::I2c && step.kind != StepKind::Raw;
}

// The board's options: the run's, with a break going on where the scenario asks for that.
BoardOptions board_options(const RunOptions& options, const Scenario& scenario) {
    BoardOptions board = options;
    board.continue_on_break = options.continue_on_break || scenario.continue_on_break;
    return board;
}

}  // namespace

ScenarioRunner::ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log,
                               RunOptions options)
    : scenario_(scenario), log_(log), options_(options),
      board_(scenario.chips, scenario.file, library, log, board_options(options, scenario)),
      steps_(board_, scenario.file, false) {
    log_.remember_model_lines(scenario.uses_log_expectations);
    steps_.counts.total = scenario.checks;
}

int ScenarioRunner::run() {
    int status = exit_passed;
    if (!open(status)) return status;
    board_.run();
    return close(status);
}

bool ScenarioRunner::open(int& status) {
    if (!board_.place(status)) return false;
    EventKernel& kernel = board_.kernel();
    kernel.schedule(0, this, event(RunnerKind::Begin));
    for (const ChipLine& chip : scenario_.chips) {
        if (chip.start != 0) ++scheduled_left_;
    }
    board_.schedule_late_starts(this);
    for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
        const Step& step = scenario_.steps[i];
        if (!step.scheduled) continue;
        ++scheduled_left_;
        kernel.schedule(step.at, this, event(RunnerKind::Scheduled, i));
    }
    return true;
}

int ScenarioRunner::close(int status) {
    const SimTime end = board_.now();
    if (!board_.stopped_early(status) && !finished_) {
        // Nothing left to run, yet the scenario was not through: a step waited on an event
        // that never came.
        ++steps_.counts.total;
        ++steps_.counts.failed;
        log_.failure(end, bench_source, "the run ran out of events before the scenario ended");
    }
    if (open_step_ != nullptr) {
        log_.count_warning();
        log_.failure(end, bench_source, "warning: " + scenario_.file + ":" + signed_to_text(open_step_->line) +
                                            ": the transaction was left open at the end of the run (no stop)");
    }
    return board_.close(status, steps_.counts);
}

void ScenarioRunner::fire(SimTime time, std::int64_t arg) {
    const RunnerEvent what = RunnerEvent::unpack(arg);
    switch (what.kind) {
        case RunnerKind::Begin: begin(time); break;
        case RunnerKind::Continue: continue_sequence(time); break;
        case RunnerKind::Scheduled: {
            const Step& step = scenario_.steps[static_cast<std::size_t>(what.index)];
            if (waits_for_end_of_instant(step) && board_.kernel().pending_at(time)) {
                wait_for_end_of_instant(time, arg);
                break;
            }
            // A transaction that starts counts as done when it ends.
            if (!run_step(step, time)) break;
            --scheduled_left_;
            finish_if_done(time);
            break;
        }
        case RunnerKind::End:
            finished_ = true;
            board_.kernel().halt();
            break;
        case RunnerKind::Settle: settle(time); break;
    }
}

void ScenarioRunner::chip_started(SimTime time) {
    --scheduled_left_;
    finish_if_done(time);
}

// Expectations that wait for the end of their instant wait together behind one event: each
// rescheduling itself would keep the other pending, and the instant would never end.
void ScenarioRunner::wait_for_end_of_instant(SimTime time, std::int64_t arg) {
    waiting_.push_back(arg);
    if (!settle_queued_) {
        settle_queued_ = true;
        board_.kernel().schedule(time, this, event(RunnerKind::Settle));
    }
}

void ScenarioRunner::settle(SimTime time) {
    if (board_.kernel().pending_at(time)) {
        board_.kernel().schedule(time, this, event(RunnerKind::Settle));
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
    board_.start_chips(time);
    continue_sequence(time);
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
    board_.set_progress_goal(-1);
    while (const Step* next = next_in_sequence()) {
        const Step& step = *next;
        if (time >= time_range_end) {
            scenario_error(step, time, "expected the run to reach this step before 9,000,000 s, found it at " +
                                           time_text(time));
            return;
        }
        if (waits_for_end_of_instant(step) && board_.kernel().pending_at(time)) {
            // An expectation sees the pins as they stand at the end of the instant, after
            // every event of this time, whoever scheduled it first.
            wait_for_end_of_instant(time, event(RunnerKind::Continue));
            return;
        }
        if (!run_step(take_from_sequence(), time)) return;
    }
    sequence_done_ = true;
    finish_if_done(time);
}

void ScenarioRunner::finish_if_done(SimTime time) {
    if (sequence_done_ && scheduled_left_ == 0 && !finished_) {
        // Behind whatever is already queued for this instant.
        board_.kernel().schedule(time, this, event(RunnerKind::End));
    }
}

// A mistake in the scenario that only the run reveals: reported as the parser reports one,
// and the run stops.
void ScenarioRunner::scenario_error(const Step& step, SimTime time, const std::string& text) {
    const std::string where = scenario_.file + ":" + signed_to_text(step.line) + ":" + signed_to_text(step.column);
    board_.say_error(where + ": " + text);
    board_.stop(exit_usage, time, "error: " + where + ": " + text);
}

bool ScenarioRunner::run_step(const Step& step, SimTime time) {
    switch (step.kind) {
        case StepKind::I2c:
        case StepKind::Raw: {
            Chip* chip = step.chip >= 0 ? &board_.chip(static_cast<std::size_t>(step.chip)) : nullptr;
            return start_transaction(step, chip, time);
        }
        case StepKind::Wait: {
            const SimTime until = time_after(time, step.time);
            if (until >= time_range_end) {
                scenario_error(step, time, "expected a wait that ends before 9,000,000 s, found " + time_text(step.time) +
                                               " from " + time_text(time));
                return false;
            }
            board_.set_progress_goal(until);
            board_.kernel().schedule(until, this, event(RunnerKind::Continue));
            return false;
        }
        case StepKind::RunUntil:
            if (step.time < time) {
                steps_.fail(step, time, "expected to run until " + time_text(step.time) + ", found the run at " +
                                            time_text(time) + " already");
                return true;
            }
            board_.set_progress_goal(step.time);
            board_.kernel().schedule(step.time, this, event(RunnerKind::Continue));
            return false;
        default:
            steps_.run(step, time);
            return true;
    }
}

bool ScenarioRunner::start_transaction(const Step& step, Chip* chip, SimTime time) {
    log_.line(time, bench_source, step.source);
    std::string refusal = bus_refusal(step);
    if (!refusal.empty()) {
        steps_.fail(step, time, refusal);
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
    board_.start_transaction(&transaction_, this);
    return false;
}

// Why the bus cannot take the step now, or "".
std::string ScenarioRunner::bus_refusal(const Step& step) const {
    if (board_.bus_busy()) {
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

void ScenarioRunner::i2c_done(I2cTransaction& t, SimTime time) {
    const Step& step = *transaction_step_;
    if (!t.raw) {
        // Left open only when the chip took part all through; the master stops on a missing
        // acknowledge, and a transaction given up is over.
        bool open = !t.stops && t.acknowledged && !t.abandoned;
        // A copy: a step read again from the text is gone once the next is read.
        if (open) open_copy_ = step;
        open_step_ = open ? &open_copy_ : nullptr;
        if (!t.abandoned) board_.write_bus_trace(t);
    }
    const std::string target = target_text(t);
    // A transaction is one check: its acknowledge (or its "expect nack"), then its bytes.
    bool checked = false;
    if (t.abandoned) {
        steps_.fail(step, time, "expected HOLD to fall again within " + time_text(I2cMaster::hold_timeout) +
                                  ", found it still high; transaction abandoned");
        checked = true;
    } else if (!t.raw && step.expect_nack) {
        steps_.check(step, time, !t.acknowledged, "no acknowledge from " + hex_byte(t.address), "an acknowledge from " + target);
        checked = true;
    } else if (!t.raw && !t.acknowledged) {
        steps_.check(step, time, false, "an acknowledge from " + hex_byte(t.address), "none (no chip at that address)");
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
            steps_.check(step, time, ok, "read from " + target + ":" + expected, found.substr(1));
            checked = true;
        }
    }
    // An acknowledged transaction with nothing more to check has passed; the log has its line.
    if (!checked && is_check(step)) {
        if (t.raw) steps_.check(step, time, false, "a byte read from DO", "none");
        else ++steps_.counts.passed;
    }
    if (step.scheduled) {
        --scheduled_left_;
        finish_if_done(time);
    } else {
        board_.kernel().schedule(time, this, event(RunnerKind::Continue));
    }
}

}  // namespace bench
