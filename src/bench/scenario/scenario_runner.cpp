#include "bench/scenario/scenario_runner.h"

#include <cstdint>

#include "bench/circuit/event_arg.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/wait_condition.h"

namespace bench {

namespace {

// What a runner event stands for; a scheduled step's carries the step's index, a round's
// step its number, a wait's look and limit the wait's generation, a serial wait's timeout
// the wait's number.
enum class RunnerKind : std::int64_t { Begin, Continue, Scheduled, End, Settle, InRound, UntilLook, UntilLimit, SerialTimeout };
using RunnerEvent = EventArg<RunnerKind, 16>;

// The kernel's number of a runner event.
constexpr std::int64_t event(RunnerKind kind, std::size_t step = 0) {
    return RunnerEvent{kind, static_cast<std::int64_t>(step)}.pack();
}

const char* const bench_source = "bench";

// Steps of the sequence between two looks at what may stop the run (a signal, a failed
// output): a block of steps that take no time, repeated many times, makes no events at which
// the board would look.
constexpr std::uint64_t steps_between_looks = 4096;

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
      steps_(board_, scenario.file, false),
      own_reader_(options.reader == nullptr ? std::make_unique<StepReader>(scenario) : nullptr),
      reader_(options.reader != nullptr ? options.reader : own_reader_.get()) {
    log_.remember_model_lines(scenario.uses_log_expectations);
    steps_.counts.total = scenario.checks;
    if (options_.record != nullptr) {
        options_.record->file = scenario.file;
        steps_.records = &options_.record->checks;
    }
    board_.add_mcus(scenario.mcus, scenario.wires, scenario.file, scenario.uses_serial_expectations, this);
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
    EventKernel& kernel = board_.kernel();
    kernel.schedule(0, this, event(RunnerKind::Begin));
    // A chip that starts late is no step: like an MCU's start, it does not hold the end of
    // the run back.
    board_.schedule_late_starts(nullptr);
    for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
        const Step& step = scenario_.steps[i];
        // A round's "at +TIME" steps come from the reader as their round begins.
        if (!step.scheduled || step.relative) continue;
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
        case RunnerKind::Scheduled:
            run_scheduled(scenario_.steps[static_cast<std::size_t>(what.index)], time, arg);
            break;
        case RunnerKind::InRound: {
            const auto found = round_steps_.find(what.index);
            if (found != round_steps_.end()) run_scheduled(found->second, time, arg);
            break;
        }
        case RunnerKind::UntilLook:
            if (what.index != until_generation_ || until_step_ == nullptr) break;
            if (board_.kernel().pending_at(time)) {
                wait_for_end_of_instant(time, arg);
                break;
            }
            until_look_queued_ = false;
            look_at_condition(time, false);
            break;
        case RunnerKind::UntilLimit:
            if (what.index != until_generation_ || until_step_ == nullptr) break;
            if (board_.kernel().pending_at(time)) {
                wait_for_end_of_instant(time, arg);
                break;
            }
            look_at_condition(time, true);
            break;
        case RunnerKind::End:
            finished_ = true;
            board_.kernel().halt();
            break;
        case RunnerKind::Settle: settle(time); break;
        case RunnerKind::SerialTimeout:
            if (serial_waiting_ && what.index == serial_wait_number_) serial_wait_over(time, false);
            break;
    }
}

// An "at" step at its time: one of the file's, or one of a round's.
void ScenarioRunner::run_scheduled(const Step& step, SimTime time, std::int64_t arg) {
    if (waits_for_end_of_instant(step) && board_.kernel().pending_at(time)) {
        wait_for_end_of_instant(time, arg);
        return;
    }
    const std::int64_t number = step.relative ? RunnerEvent::unpack(arg).index : -1;
    // A transaction that starts counts as done when it ends.
    if (!run_step(step, time)) {
        transaction_round_step_ = number;
        return;
    }
    if (number >= 0) round_steps_.erase(number);
    --scheduled_left_;
    finish_if_done(time);
}

void ScenarioRunner::schedule_in_round(const Step& step, SimTime time) {
    const std::size_t depth = static_cast<std::size_t>(step.depth);
    const SimTime start = depth >= 1 && depth <= round_starts_.size() ? round_starts_[depth - 1] : time;
    const SimTime at = time_after(start, step.at);
    if (at >= time_range_end) {
        scenario_error(step, time, "expected a time before 9,000,000 s, found " + time_text(step.at) +
                                       " after the round's start at " + time_text(start));
        return;
    }
    const std::int64_t number = next_round_step_++;
    round_steps_.emplace(number, step);
    ++scheduled_left_;
    board_.kernel().schedule(at, this, event(RunnerKind::InRound, static_cast<std::size_t>(number)));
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

// The next step of the sequence, nullptr after the last; read ahead once.
const Step* ScenarioRunner::next_in_sequence() {
    if (!next_read_) {
        has_next_ = reader_->next(slots_[next_slot_]);
        next_read_ = true;
    }
    return has_next_ ? &slots_[next_slot_] : nullptr;
}

// The step that next_in_sequence() answered, which stays where it is until the next take:
// a transaction or a wait refers to its step until it is done.
const Step& ScenarioRunner::take_from_sequence() {
    const Step& taken = slots_[next_slot_];
    next_slot_ = 1 - next_slot_;
    next_read_ = false;
    return taken;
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
        if (step.scheduled) {
            // A round's "at +TIME" step, given as its round begins.
            schedule_in_round(take_from_sequence(), time);
            continue;
        }
        if (waits_for_end_of_instant(step) && board_.kernel().pending_at(time)) {
            // An expectation sees the pins as they stand at the end of the instant, after
            // every event of this time, whoever scheduled it first.
            wait_for_end_of_instant(time, event(RunnerKind::Continue));
            return;
        }
        if (++steps_taken_ % steps_between_looks == 0) board_.look_around(time);
        if (options_.event_limit > 0 && steps_taken_ >= options_.event_limit) {
            board_.stop(exit_interrupted, time, "the run stops at " + time_text(time) + " after its limit of " +
                                                    signed_to_text(static_cast<std::int64_t>(options_.event_limit)) + " steps");
        }
        if (!board_.stop_text().empty()) return;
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
    const std::string where = scenario_.file + ":" + signed_to_text(step.line) + ":" + signed_to_text(step.column) +
                              (step.round.empty() ? "" : " (" + step.round.text() + ")");
    board_.say_error(where + ": " + text);
    board_.stop(exit_usage, time, "error: " + where + ": " + text);
}

bool ScenarioRunner::run_step(const Step& step, SimTime time) {
    switch (step.kind) {
        case StepKind::Repeat:
            // A round begins: its "at +TIME" steps, which the reader gives next, count from now.
            round_starts_.resize(static_cast<std::size_t>(step.depth));
            round_starts_.back() = time;
            return true;
        case StepKind::End:
            return true;
        case StepKind::WaitUntil:
            return start_waiting(step, time);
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
        case StepKind::WaitSerial: return start_serial_wait(step, time);
        default:
            steps_.run(step, time);
            return true;
    }
}

// wait serial: at once if the line came already, else until it comes or the time is up.
bool ScenarioRunner::start_serial_wait(const Step& step, SimTime time) {
    serial_wait_ = step;
    serial_wait_started_ = time;
    if (board_.take_serial_line(static_cast<std::size_t>(step.mcu), step.text, true)) {
        serial_wait_over(time, true);
        return false;
    }
    serial_waiting_ = true;
    ++serial_wait_number_;
    const SimTime until = time_after(time, step.time);
    board_.set_progress_goal(until);
    board_.kernel().schedule(until, this, RunnerEvent{RunnerKind::SerialTimeout, serial_wait_number_}.pack());
    return false;
}

void ScenarioRunner::serial_line(std::size_t mcu, SimTime time) {
    if (!serial_waiting_ || serial_wait_.mcu != static_cast<int>(mcu)) return;
    if (board_.take_serial_line(mcu, serial_wait_.text, true)) serial_wait_over(time, true);
}

void ScenarioRunner::serial_wait_over(SimTime time, bool found) {
    serial_waiting_ = false;
    const Step& step = serial_wait_;
    steps_.check(step, serial_wait_started_, time, found,
                 "a serial line of " + board_.mcu(static_cast<std::size_t>(step.mcu)).name() + " containing \"" + step.text +
                     "\" within " + time_text(step.time),
                 "none by " + time_text(time));
    board_.kernel().schedule(time, this, event(RunnerKind::Continue));
}

void ScenarioRunner::watch(BenchPin& pin) {
    until_pins_.push_back(&pin);
    for (const BenchPin* listened : listened_) {
        if (listened == &pin) return;
    }
    listened_.push_back(&pin);
    pin.add_listener(this);
}

// Looked at now, at the end of the instant the sequence reached it; then at the end of each
// instant at which what it watches may have changed, and at its limit.
bool ScenarioRunner::start_waiting(const Step& step, SimTime time) {
    const SimTime limit = time_after(time, step.time);
    if (limit >= time_range_end) {
        scenario_error(step, time, "expected a limit before 9,000,000 s, found " + time_text(step.time) + " from " +
                                       time_text(time));
        return false;
    }
    std::string seen;
    if (condition_holds(board_, step, seen)) {
        steps_.check(step, time, time, true, condition_text(board_, step) + ", held after " + time_text(0), seen);
        return true;
    }
    until_step_ = &step;
    until_started_ = time;
    until_limit_ = limit;
    ++until_generation_;
    until_look_queued_ = false;
    until_pins_.clear();
    until_chip_ = nullptr;
    Chip* chip = step.chip >= 0 ? &board_.chip(static_cast<std::size_t>(step.chip)) : nullptr;
    switch (step.until) {
        case UntilKind::Level: watch(until_pin(board_, step)); break;
        case UntilKind::Bus: {
            BenchBus& bus = *chip->pins.bus_named(step.signal);
            for (int bit = 0; bit < 8; ++bit) watch(bus.pin(bit));
            break;
        }
        case UntilKind::Register:
            // The chip changes its registers when a pin it reads moves and at its sampling
            // events; the clock output it drives changes none.
            for (BenchPin& pin : chip->pins.pins()) {
                if (&pin != chip->pins.pin_named("TP")) watch(pin);
            }
            if (!chip->circuit.has_periodic_listener()) chip->circuit.set_periodic_listener(this);
            until_chip_ = chip;
            break;
    }
    board_.set_progress_goal(limit);
    board_.kernel().schedule(limit, this, event(RunnerKind::UntilLimit, static_cast<std::size_t>(until_generation_)));
    return false;
}

void ScenarioRunner::pin_changed(BenchPin& pin, SimTime time) {
    if (until_step_ == nullptr || until_look_queued_) return;
    for (const BenchPin* watched : until_pins_) {
        if (watched != &pin) continue;
        until_look_queued_ = true;
        board_.kernel().schedule(time, this, event(RunnerKind::UntilLook, static_cast<std::size_t>(until_generation_)));
        return;
    }
}

void ScenarioRunner::periodic_event_ran(SimTime time) {
    if (until_step_ == nullptr || until_chip_ == nullptr || until_look_queued_) return;
    until_look_queued_ = true;
    board_.kernel().schedule(time, this, event(RunnerKind::UntilLook, static_cast<std::size_t>(until_generation_)));
}

void ScenarioRunner::look_at_condition(SimTime time, bool at_limit) {
    const Step& step = *until_step_;
    std::string seen;
    const bool holds = condition_holds(board_, step, seen);
    if (!holds && !at_limit) return;
    until_step_ = nullptr;
    until_pins_.clear();
    until_chip_ = nullptr;
    // The limit's event, or a look still queued, finds the wait over by its generation.
    ++until_generation_;
    if (holds) {
        steps_.check(step, until_started_, time, true, condition_text(board_, step) + ", held after " + time_text(time - until_started_),
                     seen);
    } else {
        steps_.check(step, until_started_, time, false, condition_text(board_, step), seen + " at the limit, " + time_text(time));
    }
    continue_sequence(time);
}

bool ScenarioRunner::start_transaction(const Step& step, Chip* chip, SimTime time) {
    log_.line(time, bench_source, step.source);
    std::string refusal = bus_refusal(step);
    if (!refusal.empty()) {
        steps_.fail(step, time, refusal);
        return true;
    }
    // Assigned field by field, so that the segments keep their room from one transaction to
    // the next; the master clears the results as it starts.
    const bool raw = step.kind == StepKind::Raw;
    transaction_.address = step.address;
    transaction_.chip = chip;
    transaction_.segments = step.segments;
    transaction_.continues = step.continues;
    transaction_.stops = !step.leaves_open;
    transaction_.raw = raw;
    transaction_.raw_kind = raw ? step.raw : RawKind::Start;
    transaction_.raw_byte = raw ? step.value : 0;
    if (raw) {
        bool strobe = step.raw == RawKind::Write || step.raw == RawKind::Read;
        if (strobe && chip->pins.hold().level() == Level::High) {
            log_.count_warning();
            log_.failure(time, bench_source, "warning: " + step_place(scenario_.file, step) + ": " +
                                                 (step.raw == RawKind::Write ? "DI_S" : "DO_S") +
                                                 " strobe while HOLD is high (the chip is stretching the clock)");
        }
    }
    transaction_step_ = &step;
    transaction_started_ = time;
    board_.start_transaction(&transaction_, this);
    return false;
}

// Why the bus cannot take the step now, or "".
std::string ScenarioRunner::bus_refusal(const Step& step) const {
    // An i2c step does not wait for an MCU's transaction: it is refused while one goes on.
    SimTime since = 0;
    if (const McuPart* mcu = board_.mcu_on_bus(since)) {
        return "expected the bus free, found " + mcu->name() + "'s transaction going since " + time_text(since) +
               " (an i2c step does not wait for an MCU's)";
    }
    if (board_.bus_busy()) {
        return "expected the bus free, found the transaction of line " + signed_to_text(transaction_step_->line) +
               (transaction_step_->round.empty() ? "" : " (" + transaction_step_->round.text() + ")") + " still going";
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
        board_.set_bus_open(open);
        if (!t.abandoned) board_.write_bus_trace(t);
    }
    // A transaction is one check: its acknowledge (or its "expect nack"), then its bytes.
    bool checked = false;
    if (t.abandoned) {
        steps_.fail(step, time, "expected HOLD to fall again within " + time_text(I2cMaster::hold_timeout) +
                                    ", found it still high; transaction abandoned", transaction_started_);
        checked = true;
    } else if (!t.raw && step.expect_nack) {
        steps_.check(step, transaction_started_, time, !t.acknowledged, "no acknowledge from " + hex_byte(t.address),
                     "an acknowledge from " + target_text(t));
        checked = true;
    } else if (!t.raw && !t.acknowledged) {
        steps_.check(step, transaction_started_, time, false, "an acknowledge from " + hex_byte(t.address),
                     "none (no chip at that address)");
        checked = true;
    }
    if (!t.read_levels.empty()) {
        const std::string target = target_text(t);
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
            steps_.check(step, transaction_started_, time, ok, "read from " + target + ":" + expected, found.substr(1));
            checked = true;
        }
    }
    // An acknowledged transaction with nothing more to check has passed; the log has its line.
    if (!checked && is_check(step)) {
        if (t.raw) steps_.check(step, transaction_started_, time, false, "a byte read from DO", "none");
        else steps_.pass_silently(step, transaction_started_, time);
    }
    if (step.scheduled) {
        --scheduled_left_;
        if (transaction_round_step_ >= 0) round_steps_.erase(transaction_round_step_);
        transaction_round_step_ = -1;
        finish_if_done(time);
    } else {
        board_.kernel().schedule(time, this, event(RunnerKind::Continue));
    }
}

}  // namespace bench
