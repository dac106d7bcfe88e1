/*
 * Reads steps one ahead into two slots used in turn, so looking at the next step leaves the taken
 * one intact.
 */
#include "bench/scenario/step_sequence.h"

namespace bench {

StepSequence::StepSequence(const Scenario& scenario, StepReader* reader)
    : own_reader_(reader == nullptr ? std::make_unique<StepReader>(scenario) : nullptr),
      reader_(reader != nullptr ? reader : own_reader_.get()) {}

const Step* StepSequence::next() {
    if (!next_read_) {
        has_next_ = reader_->next(slots_[next_slot_]);
        next_read_ = true;
    }
    return has_next_ ? &slots_[next_slot_] : nullptr;
}

// Needs a next() that answered a step first, since nothing is read here.
const Step& StepSequence::take() {
    const Step& taken = slots_[next_slot_];
    next_slot_ = 1 - next_slot_;
    next_read_ = false;
    return taken;
}

}  // namespace bench
