#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/scenario/end_of_instant.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"

namespace bench {

// The "at" steps of a run: the file's "at TIME" steps, planned as the run begins, and the
// rounds' "at +TIME" steps, planned as the reader gives them at their round's start; the
// start of each open repeat block's round; and how many planned steps are not yet done, which
// holds the end of the run back. Each runs through the driver at its time.
class AtSteps final : public EventTarget {
public:
    AtSteps(const Scenario& scenario, EventKernel& kernel, EndOfInstant& end_of_instant, SequenceDriver& driver);

    // Plans the file's "at TIME" steps.
    void plan();
    // A round of the repeat block of step begins: its "at +TIME" steps count from time.
    void round_begins(const Step& step, SimTime time);
    // A round's "at +TIME" step, planned at its time after its round's start.
    void plan_in_round(const Step& step, SimTime time);
    // The transaction that an "at" step started is over.
    void transaction_done();
    // Planned steps not yet done.
    std::size_t left() const { return left_; }

    void fire(SimTime time, std::int64_t arg) override;

private:
    void run(const Step& step, SimTime time, std::int64_t arg);

    const Scenario& scenario_;
    EventKernel& kernel_;
    EndOfInstant& end_of_instant_;
    SequenceDriver& driver_;
    std::size_t left_ = 0;
    std::vector<SimTime> round_starts_;  // of each open repeat block, outermost first
    // The rounds' "at +TIME" steps that are planned and not yet done, by their number.
    std::map<std::int64_t, Step> round_steps_;
    std::int64_t next_round_step_ = 0;
    std::int64_t transaction_round_step_ = -1;  // the round's step that the transaction is, if one
};

}  // namespace bench
