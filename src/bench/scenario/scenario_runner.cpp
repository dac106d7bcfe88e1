#include "bench/scenario/scenario_runner.h"

#include <cstdint>

#include "bench/circuit/event_arg.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// What a runner event stands for: the first step, the sequence going on, the run's end.
enum class RunnerKind : std::int64_t { Begin, Continue, End };
using RunnerEvent = EventArg<RunnerKind, 3>;

// The kernel's number of a runner event.
constexpr std::int64_t event(RunnerKind kind) {
    return RunnerEvent{kind}.pack();
}

const char* const bench_source = "bench";

// Steps of the sequence between two looks at what may stop the run (a signal, a failed
// output): a block of steps that take no time, repeated many times, makes no events at which
// the board would look.
constexpr std::uint64_t steps_between_looks = 4096;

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
      steps_(board_, scenario.file, false),
      sequence_(scenario, options.reader),
      end_of_instant_(board_.kernel()),
      at_steps_(scenario, board_.kernel(), end_of_instant_, *this),
      until_wait_(board_, steps_, end_of_instant_, *this),
      serial_wait_(board_, steps_, *this),
      transactions_(scenario.file, board_, steps_, log, *this) {
    log_.remember_model_lines(scenario.uses_log_expectations);
    steps_.counts.total = scenario.checks;
    if (options_.record != nullptr) {
        options_.record->file = scenario.file;
        steps_.records = &options_.record->checks;
    }
    board_.add_mcus(scenario.mcus, scenario.wires, scenario.file, scenario.uses_serial_expectations, &serial_wait_);
}

int ScenarioRunner::run() {
    int status = exit_passed;
    if (!open(status)) {
        record_stop(status);
        return status;
    }
    board_.run();
    status = close(status);
    record_stop(status);
    return status;
}

// How the run ended, for the report: why it stopped before its end, if it did.
void ScenarioRunner::record_stop(int status) {
    RunRecord* record = options_.record;
    if (record == nullptr) return;
    record->ended = board_.now();
    const CheckCounts& counts = steps_.counts;
    const std::uint64_t done = counts.passed + counts.failed;
    record->not_run = counts.total > done ? counts.total - done : 0;
    const BreakRecord& breaks = board_.breaks();
    if (!board_.placed()) {
        record->stop_kind = status == exit_usage ? "scenario error" : "model problem";
        record->stopped = board_.first_error().empty() ? "the chips could not be placed" : board_.first_error();
    } else if (board_.stuck()) {
        record->stop_kind = "model problem";
        record->stopped = "the run is stuck at " + time_text(record->ended) + ": millions of events without time moving on";
    } else if (!board_.stop_text().empty()) {
        record->stop_kind = status == exit_usage ? "scenario error" : status == exit_interrupted ? "interrupted"
                          : status == exit_output_failed ? "output failed" : "stopped";
        // As standard error has it, without the log's "error: " in front.
        const std::string& text = board_.stop_text();
        record->stopped = text.rfind("error: ", 0) == 0 ? text.substr(7) : text;
    } else if (breaks.halted) {
        record->stop_kind = "break";
        record->stopped = "a break halted the run at " + time_text(breaks.halted_at);
    } else if (!finished_) {
        record->stop_kind = "ran out of events";
        record->stopped = "the run ran out of events before the scenario ended";
    }
}

bool ScenarioRunner::open(int& status) {
    if (!board_.place(status)) return false;
    if (options_.begun) options_.begun();
    // The player's steps come at times queued ahead, but for its waits, which hold the MCUs
    // back while they go on.
    board_.let_mcus_run_ahead();
    board_.kernel().schedule(0, this, event(RunnerKind::Begin));
    // A chip that starts late is no step: like an MCU's start, it does not hold the end of
    // the run back.
    board_.schedule_late_starts(nullptr);
    at_steps_.plan();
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
    transactions_.warn_if_left_open(end);
    return board_.close(status, steps_.counts);
}

void ScenarioRunner::fire(SimTime time, std::int64_t arg) {
    switch (RunnerEvent::unpack(arg).kind) {
        case RunnerKind::Begin: begin(time); break;
        case RunnerKind::Continue: continue_sequence(time); break;
        case RunnerKind::End:
            finished_ = true;
            board_.kernel().halt();
            break;
    }
}

void ScenarioRunner::begin(SimTime time) {
    // The steps that set up the board before anything else happens: the chips take the
    // ports as these left them for their references.
    while (const Step* step = sequence_.next()) {
        bool setup = step->kind == StepKind::SetPin || step->kind == StepKind::SetBus ||
                     step->kind == StepKind::I2cSpeed || step->kind == StepKind::Note;
        if (!setup) break;
        run_step(sequence_.take(), time);
    }
    board_.start_chips(time);
    continue_sequence(time);
}

void ScenarioRunner::continue_sequence(SimTime time) {
    board_.set_progress_goal(-1);
    while (const Step* next = sequence_.next()) {
        const Step& step = *next;
        if (time >= time_range_end) {
            scenario_error(step, time, "expected the run to reach this step before 9,000,000 s, found it at " +
                                           time_text(time));
            return;
        }
        if (step.scheduled) {
            // A round's "at +TIME" step, given as its round begins.
            at_steps_.plan_in_round(sequence_.take(), time);
            continue;
        }
        if (waits_for_end_of_instant(step) && board_.kernel().pending_at(time)) {
            // An expectation sees the pins as they stand at the end of the instant, after
            // every event of this time, whoever scheduled it first.
            end_of_instant_.hold(time, this, event(RunnerKind::Continue));
            return;
        }
        if (++steps_taken_ % steps_between_looks == 0) board_.look_around(time);
        if (options_.event_limit > 0 && steps_taken_ >= options_.event_limit) {
            board_.stop(exit_interrupted, time, "the run stops at " + time_text(time) + " after its limit of " +
                                                    signed_to_text(static_cast<std::int64_t>(options_.event_limit)) + " steps");
        }
        if (!board_.stop_text().empty()) return;
        if (!run_step(sequence_.take(), time)) return;
    }
    sequence_done_ = true;
    finish_if_done(time);
}

void ScenarioRunner::finish_if_done(SimTime time) {
    if (sequence_done_ && at_steps_.left() == 0 && !finished_) {
        // Behind whatever is already queued for this instant.
        board_.kernel().schedule(time, this, event(RunnerKind::End));
    }
}

// A mistake in the scenario that only the run reveals.
void ScenarioRunner::scenario_error(const Step& step, SimTime time, const std::string& text) {
    const std::string where = scenario_.file + ":" + signed_to_text(step.line) + ":" + signed_to_text(step.column) +
                              (step.round.empty() ? "" : " (" + step.round.text() + ")");
    board_.say_error(where + ": " + text);
    board_.stop(exit_usage, time, "error: " + where + ": " + text);
}

bool ScenarioRunner::run_step(const Step& step, SimTime time) {
    switch (step.kind) {
        case StepKind::Repeat:
            // A round begins: its "at +TIME" steps, which the reader gives next, count from now.
            at_steps_.round_begins(step, time);
            return true;
        case StepKind::End:
            return true;
        case StepKind::WaitUntil:
            return until_wait_.start(step, time);
        case StepKind::I2c:
        case StepKind::Raw:
            return transactions_.start(step, time);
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
        case StepKind::WaitSerial: return serial_wait_.start(step, time);
        default:
            steps_.run(step, time);
            return true;
    }
}

void ScenarioRunner::go_on(SimTime time) {
    continue_sequence(time);
}

void ScenarioRunner::go_on_after_queued(SimTime time) {
    board_.kernel().schedule(time, this, event(RunnerKind::Continue));
}

void ScenarioRunner::at_step_done(SimTime time) {
    finish_if_done(time);
}

void ScenarioRunner::transaction_done(const Step& step, SimTime time) {
    if (step.scheduled) {
        at_steps_.transaction_done();
        finish_if_done(time);
    } else {
        go_on_after_queued(time);
    }
}

}  // namespace bench
