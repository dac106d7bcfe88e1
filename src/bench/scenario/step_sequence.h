#pragma once

#include <cstddef>
#include <memory>

#include "bench/scenario/scenario.h"

namespace bench {

// The scenario's sequence of steps as the player reaches them: the step read ahead and the
// one taken last, from the run's reader or from one over the scenario's steps
// (parse_scenario's, which the reader takes round after round too).
class StepSequence {
public:
    // reader: the run's, or none for one over the scenario's steps.
    StepSequence(const Scenario& scenario, StepReader* reader);

    // The next step, nullptr after the last; read ahead once.
    const Step* next();
    // The step that next() answered, which stays where it is until the next take: a
    // transaction or a wait refers to its step until it is done.
    const Step& take();

private:
    std::unique_ptr<StepReader> own_reader_;
    StepReader* reader_;
    // The step read ahead and the one taken last, in turns: a take moves no step, and each
    // slot keeps its room for the step read into it after.
    Step slots_[2];
    std::size_t next_slot_ = 0;
    bool next_read_ = false;
    bool has_next_ = false;
};

}  // namespace bench
