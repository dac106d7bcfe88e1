#pragma once

#include <string>

#include "bench/board/board.h"
#include "bench/bus/i2c_master.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"

namespace bench {

// The transactions of i2c and raw steps: the one on the bus and its step, the one left open
// for a restart to carry on (a copy of its step), why the bus refuses a step, and at each
// one's end its check (acknowledge, "expect nack", the bytes read), its log line and bus
// trace. The driver hears when each is over.
class TransactionSteps final : public I2cDone {
public:
    // file: the scenario's, for the lines of warnings.
    TransactionSteps(const std::string& file, Board& board, BoardSteps& steps, BenchLog& log, SequenceDriver& driver);
    TransactionSteps(const TransactionSteps&) = delete;
    TransactionSteps& operator=(const TransactionSteps&) = delete;

    // Starts the transaction of step: false while it goes on (step stays where it is until
    // then), true where the bus refused it and the step failed.
    bool start(const Step& step, SimTime time);
    // A warning at the end of the run if a transaction was left open.
    void warn_if_left_open(SimTime end);

    void i2c_done(I2cTransaction& transaction, SimTime time) override;

private:
    std::string bus_refusal(const Step& step) const;

    const std::string& file_;
    Board& board_;
    BoardSteps& steps_;
    BenchLog& log_;
    SequenceDriver& driver_;
    I2cTransaction transaction_;
    const Step* step_ = nullptr;
    SimTime started_ = 0;
    const Step* open_step_ = nullptr;  // the step that left the bus's transaction open
    Step open_copy_;
};

}  // namespace bench
