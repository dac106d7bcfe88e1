#include "bench/board/mcu_turns.h"

#include <algorithm>

#include "bench/output/units.h"

namespace bench {

namespace {

// How far past its event's time the turns run inside that event.
constexpr SimTime longest_chain = ps_per_ms;

}  // namespace

McuTurns::McuTurns(EventKernel& kernel) : kernel_(kernel) {}

void McuTurns::start(McuRunner& runner) {
    turns_.push_back(Turn{&runner, runner.position()});
    if (!queued_ || runner.position() < queued_at_) queue(runner.position());
}

McuTurns::Turn* McuTurns::earliest() {
    Turn* first = nullptr;
    for (Turn& turn : turns_) {
        if (first == nullptr || turn.at < first->at) first = &turn;
    }
    return first;
}

void McuTurns::queue(SimTime time) {
    queued_ = true;
    queued_at_ = time;
    kernel_.schedule(time, this, ++generation_);
}

// The earliest turn runs up to the kernel's next event or the next of the others' times,
// found in the same pass as the earliest.
McuTurns::Turn* McuTurns::run_earliest(SimTime kernel_next) {
    Turn* first = nullptr;
    SimTime limit = kernel_next;
    for (Turn& turn : turns_) {
        if (first == nullptr) {
            first = &turn;
        } else if (turn.at < first->at) {
            limit = std::min(limit, first->at);
            first = &turn;
        } else {
            limit = std::min(limit, turn.at);
        }
    }
    if (first == nullptr) return nullptr;
    if (!first->runner->run_turn(limit, first->at)) turns_.erase(turns_.begin() + (first - turns_.data()));
    return earliest();
}

void McuTurns::fire(SimTime time, std::int64_t arg) {
    if (arg != generation_) return;  // moved earlier since
    queued_ = false;
    const SimTime chain_end = time_after(time, longest_chain);
    Turn* next = run_earliest(kernel_.next_time());
    while (next != nullptr && !every_event_) {
        // The kernel would run this turn's own event next only if it came before every
        // queued one, within the run and with the run going on.
        const SimTime kernel_next = kernel_.next_time();
        if (next->at >= kernel_next || next->at > kernel_.run_limit() || next->at > chain_end || kernel_.halted()) break;
        kernel_.count_event();  // as its own event would have counted
        next = run_earliest(kernel_next);
    }
    if (next != nullptr) queue(next->at);
}

}  // namespace bench
