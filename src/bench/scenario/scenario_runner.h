#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/board/board.h"
#include "bench/bus/i2c_master.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"

namespace bench {

struct RunOptions : BoardOptions {
    // The steps of the sequence, read as the run reaches them; none: the scenario's steps
    // hold them all.
    StepReader* reader = nullptr;
};

// Plays one parsed scenario on a board of chips made by the model library, and reports: the
// step sequence, the "at" steps, the transactions and the checks they make.
class ScenarioRunner final : public EventTarget, public I2cDone, public ChipStartListener {
public:
    ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log, RunOptions options);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Places and sets up the chips, runs the scenario, writes every output; the exit status.
    int run();

    void fire(SimTime time, std::int64_t arg) override;
    void i2c_done(I2cTransaction& transaction, SimTime time) override;
    void chip_started(SimTime time) override;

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

    const Scenario& scenario_;
    BenchLog& log_;
    RunOptions options_;
    Board board_;
    BoardSteps steps_;
    I2cTransaction transaction_;
    const Step* transaction_step_ = nullptr;
    const Step* open_step_ = nullptr;  // the step that left the bus's transaction open
    Step open_copy_;

    std::size_t next_step_ = 0;
    // With a reader: the step it read ahead, and the one the sequence took last.
    Step next_;
    bool next_read_ = false;
    bool has_next_ = false;
    Step taken_;
    bool sequence_done_ = false;
    std::size_t scheduled_left_ = 0;
    bool finished_ = false;
    std::vector<std::int64_t> waiting_;  // expectations held to the end of their instant
    bool settle_queued_ = false;
};

}  // namespace bench
