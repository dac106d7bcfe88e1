/*
 * Schedules the scenario's timed steps as kernel events and hands each to the driver when it
 * fires. Steps known from the file are planned together, while those inside a round are planned
 * one by one, relative to the round's noted start. The event's packed argument leads back to the
 * step, and left_ counts the steps planned but not yet done.
 */
#include "bench/scenario/at_steps.h"

#include "bench/circuit/event_arg.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// A file's step carries its index in the scenario's steps, a round's its number.
enum class AtKind : std::int64_t { File, InRound };
using AtEvent = EventArg<AtKind, 2>;

}  // namespace

AtSteps::AtSteps(const Scenario& scenario, EventKernel& kernel, EndOfInstant& end_of_instant, SequenceDriver& driver)
    : scenario_(scenario), kernel_(kernel), end_of_instant_(end_of_instant), driver_(driver) {}

void AtSteps::plan() {
    for (std::size_t i = 0; i < scenario_.steps.size(); ++i) {
        const Step& step = scenario_.steps[i];
        // A round's "at +TIME" steps come from the reader as their round begins.
        if (!step.scheduled || step.relative) continue;
        ++left_;
        kernel_.schedule(step.at, this, AtEvent{AtKind::File, static_cast<std::int64_t>(i)}.pack());
    }
}

// Shrinking to this depth forgets the starts of deeper rounds that came before. The depth must be
// at least 1, or back() has no element.
void AtSteps::round_begins(const Step& step, SimTime time) {
    round_starts_.resize(static_cast<std::size_t>(step.depth));
    round_starts_.back() = time;
}

void AtSteps::plan_in_round(const Step& step, SimTime time) {
    const std::size_t depth = static_cast<std::size_t>(step.depth);
    // Depth 1 is the outermost round, at index 0; without a noted start, the current time serves.
    const SimTime start = depth >= 1 && depth <= round_starts_.size() ? round_starts_[depth - 1] : time;
    const SimTime at = time_after(start, step.at);
    if (at >= time_range_end) {
        driver_.scenario_error(step, time, "expected a time before 9,000,000 s, found " + time_text(step.at) +
                                               " after the round's start at " + time_text(start));
        return;
    }
    const std::int64_t number = next_round_step_++;
    round_steps_.emplace(number, step);
    ++left_;
    kernel_.schedule(at, this, AtEvent{AtKind::InRound, number}.pack());
}

// Completes what run left open: the count falls only now, and -1 marks a file's step, which has no
// entry to erase.
void AtSteps::transaction_done() {
    --left_;
    if (transaction_round_step_ >= 0) round_steps_.erase(transaction_round_step_);
    transaction_round_step_ = -1;
}

void AtSteps::fire(SimTime time, std::int64_t arg) {
    const AtEvent what = AtEvent::unpack(arg);
    if (what.kind == AtKind::File) {
        run(scenario_.steps[static_cast<std::size_t>(what.index)], time, arg);
        return;
    }
    const auto found = round_steps_.find(what.index);
    if (found != round_steps_.end()) run(found->second, time, arg);
}

void AtSteps::run(const Step& step, SimTime time, std::int64_t arg) {
    // Other events are still due at this instant, so the step is held with its argument unchanged
    // and is not yet counted as done.
    if (waits_for_end_of_instant(step) && kernel_.pending_at(time)) {
        end_of_instant_.hold(time, this, arg);
        return;
    }
    const std::int64_t number = step.relative ? AtEvent::unpack(arg).index : -1;
    // A transaction that starts counts as done when it ends.
    if (!driver_.run_step(step, time)) {
        transaction_round_step_ = number;
        return;
    }
    // For a round's step this ends the entry that step refers to, so step must not be used
    // afterwards.
    if (number >= 0) round_steps_.erase(number);
    --left_;
    driver_.at_step_done(time);
}

}  // namespace bench
