#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bench/board/board.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/output/check_record.h"
#include "bench/scenario/at_steps.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/end_of_instant.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"
#include "bench/scenario/serial_wait.h"
#include "bench/scenario/step_sequence.h"
#include "bench/scenario/transaction_steps.h"
#include "bench/scenario/until_wait.h"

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

// Plays one parsed scenario on a board of chips made by the model library, and reports. The
// runner drives the sequence: the set-up steps before the chips start, each step at the end
// of its instant where it must be, the plain waits (wait, run until), the end of the run and
// how it ended; it hands each other kind of step to its part: the "at" steps (AtSteps), the
// "wait until" (UntilWait), the "wait serial" (SerialWait), the transactions
// (TransactionSteps), and the steps that act on the board at once (BoardSteps).
class ScenarioRunner final : public EventTarget, public SequenceDriver {
public:
    ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log, RunOptions options);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Places and sets up the chips, runs the scenario, writes every output; the exit status.
    int run();

    void fire(SimTime time, std::int64_t arg) override;

    bool run_step(const Step& step, SimTime time) override;
    void go_on(SimTime time) override;
    void go_on_after_queued(SimTime time) override;
    void at_step_done(SimTime time) override;
    void transaction_done(const Step& step, SimTime time) override;
    void scenario_error(const Step& step, SimTime time, const std::string& text) override;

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
    void finish_if_done(SimTime time);
    void record_stop(int status);

    const Scenario& scenario_;
    BenchLog& log_;
    RunOptions options_;
    Board board_;
    BoardSteps steps_;
    StepSequence sequence_;
    EndOfInstant end_of_instant_;
    AtSteps at_steps_;
    UntilWait until_wait_;
    SerialWait serial_wait_;
    TransactionSteps transactions_;
    bool sequence_done_ = false;
    bool finished_ = false;
    std::uint64_t steps_taken_ = 0;
};

}  // namespace bench
