/*
 * Puts events off until their instant has nothing else queued, with one kernel event standing in
 * for all that are held.
 */
#include "bench/scenario/end_of_instant.h"

namespace bench {

bool waits_for_end_of_instant(const Step& step) {
    return is_check(step) && step.kind != StepKind::I2c && step.kind != StepKind::Raw;
}

void EndOfInstant::hold(SimTime time, EventTarget* target, std::int64_t arg) {
    held_.emplace_back(target, arg);
    if (!queued_) {
        queued_ = true;
        kernel_.schedule(time, this, 0);
    }
}

void EndOfInstant::fire(SimTime time, std::int64_t) {
    if (kernel_.pending_at(time)) {
        kernel_.schedule(time, this, 0);
        return;
    }
    queued_ = false;
    // Swapped out before the loop, since a target may call hold again while it runs and would
    // change the vector being walked.
    std::vector<std::pair<EventTarget*, std::int64_t>> ready;
    ready.swap(held_);
    for (const auto& [target, arg] : ready) target->fire(time, arg);
}

}  // namespace bench
