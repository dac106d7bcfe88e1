#pragma once

#include <string>

#include "bench/circuit/event_kernel.h"
#include "bench/scenario/scenario.h"

namespace bench {

// What the parts of the scenario player (the "at" steps, the waits, the transactions) ask of
// the runner that drives the sequence: to run a step that comes due, to go on once a step
// that held the sequence up is over, and to stop the run on a mistake that only the run
// reveals.
class SequenceDriver {
public:
    // Runs step at time; false: the step goes on (a transaction), and its part says when it
    // is over.
    virtual bool run_step(const Step& step, SimTime time) = 0;
    // The step that held the sequence up is over: the sequence goes on at once...
    virtual void go_on(SimTime time) = 0;
    // ...or behind whatever is already queued for this instant.
    virtual void go_on_after_queued(SimTime time) = 0;
    // An "at" step is done: the run may be through.
    virtual void at_step_done(SimTime time) = 0;
    // The transaction of step is over, checked and logged.
    virtual void transaction_done(const Step& step, SimTime time) = 0;
    // Reported as the parser reports a mistake, and the run stops.
    virtual void scenario_error(const Step& step, SimTime time, const std::string& text) = 0;

protected:
    ~SequenceDriver() = default;
};

}  // namespace bench
