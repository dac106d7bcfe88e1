#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/board/board.h"
#include "bench/bus/i2c_master.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/output/check_record.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"

namespace bench {

struct RunOptions : BoardOptions {
    // The steps of the sequence, read as the run reaches them; none: the scenario's steps
    // hold them all.
    StepReader* reader = nullptr;
    // Where each check goes as it runs, and how the run ended, for a report; or none.
    RunRecord* record = nullptr;
    // Told once the board is placed, as the run begins writing its outputs (the waveform's
    // header is written by then); none: nobody to tell.
    std::function<void()> begun;
};

// Plays one parsed scenario on a board of chips made by the model library, and reports: the
// step sequence, the "at" steps and repeat rounds, the transactions, the waits for a
// condition and the checks they make.
class ScenarioRunner final : public EventTarget,
                             public I2cDone,
                             public PinListener,
                             public PeriodicListener,
                             public SerialListener {
public:
    ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log, RunOptions options);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Places and sets up the chips, runs the scenario, writes every output; the exit status.
    int run();

    void fire(SimTime time, std::int64_t arg) override;
    void i2c_done(I2cTransaction& transaction, SimTime time) override;
    // A pin or a sampling event that a "wait until" watches.
    void pin_changed(BenchPin& pin, SimTime time) override;
    void periodic_event_ran(SimTime time) override;
    void serial_line(std::size_t mcu, SimTime time) override;

    std::uint64_t passed() const { return steps_.counts.passed; }
    std::uint64_t failed() const { return steps_.counts.failed; }
    // The error of the first write of each output that failed, or 0.
    int popup_write_error() const { return board_.popup_write_error(); }
    int vcd_write_error() const { return board_.vcd_write_error(); }
    int bus_trace_write_error() const { return board_.bus_trace_write_error(); }
    // The run's kernel: events run, where time ended. For measurements.
    const EventKernel& kernel() const { return board_.kernel(); }

private:
    bool open(int& status);
    int close(int status);
    void begin(SimTime time);
    void continue_sequence(SimTime time);
    void wait_for_end_of_instant(SimTime time, std::int64_t arg);
    void settle(SimTime time);
    bool run_step(const Step& step, SimTime time);  // false: the sequence waits
    bool start_transaction(const Step& step, Chip* chip, SimTime time);
    std::string bus_refusal(const Step& step) const;
    void finish_if_done(SimTime time);
    const Step* next_in_sequence();
    const Step& take_from_sequence();
    void scenario_error(const Step& step, SimTime time, const std::string& text);
    // A round's "at +TIME" step, planned at its time after the round's start.
    void schedule_in_round(const Step& step, SimTime time);
    void run_scheduled(const Step& step, SimTime time, std::int64_t arg);
    // wait until: false while the sequence waits for the condition.
    bool start_waiting(const Step& step, SimTime time);
    void watch(BenchPin& pin);
    // At the end of an instant that may have changed what the wait watches, or at its limit.
    void look_at_condition(SimTime time, bool at_limit);
    void record_stop(int status);
    bool start_serial_wait(const Step& step, SimTime time);
    void serial_wait_over(SimTime time, bool found);

    const Scenario& scenario_;
    BenchLog& log_;
    RunOptions options_;
    Board board_;
    BoardSteps steps_;
    I2cTransaction transaction_;
    const Step* transaction_step_ = nullptr;
    const Step* open_step_ = nullptr;  // the step that left the bus's transaction open
    Step open_copy_;

    // The reader of the sequence: the options' one, or one over the scenario's steps
    // (parse_scenario's, which the reader takes round after round too).
    std::unique_ptr<StepReader> own_reader_;
    StepReader* reader_;
    // The step the reader gave ahead and the one the sequence took last, in turns: a take
    // moves no step, and each slot keeps its room for the step read into it after.
    Step slots_[2];
    std::size_t next_slot_ = 0;
    bool next_read_ = false;
    bool has_next_ = false;
    bool sequence_done_ = false;
    std::size_t scheduled_left_ = 0;
    bool finished_ = false;
    std::vector<std::int64_t> waiting_;  // expectations held to the end of their instant
    bool settle_queued_ = false;
    std::vector<SimTime> round_starts_;  // of each open repeat block, outermost first
    // The rounds' "at +TIME" steps that are planned and not yet done, by their number.
    std::map<std::int64_t, Step> round_steps_;
    std::int64_t next_round_step_ = 0;
    SimTime transaction_started_ = 0;
    std::uint64_t steps_taken_ = 0;
    std::int64_t transaction_round_step_ = -1;  // the round's step that the transaction is, if one

    // The "wait until" that the sequence waits on, if any: the step (the taken slot, or one of the
    // scenario's steps), when it began, its limit, and the generation of its events.
    const Step* until_step_ = nullptr;
    SimTime until_started_ = 0;
    SimTime until_limit_ = 0;
    std::int64_t until_generation_ = 0;
    bool until_look_queued_ = false;
    std::vector<BenchPin*> listened_;  // pins this runner listens to, each once
    std::vector<BenchPin*> until_pins_;  // those that the present wait watches
    // The chip whose sampling events the present wait watches (a register's), or none.
    const Chip* until_chip_ = nullptr;

    Step serial_wait_;  // the wait serial step that holds up the sequence
    bool serial_waiting_ = false;
    SimTime serial_wait_started_ = 0;
    std::int64_t serial_wait_number_ = 0;  // tells a stale timeout from the live one
};

}  // namespace bench
