#include "bench/board/mcu_turns.h"

#include <algorithm>

#include "bench/output/units.h"

namespace bench {

namespace {

// How far past its event's time the turns run inside that event.
constexpr SimTime longest_chain = ps_per_ms;

// A turn's hold_from that no instruction reaches: nothing held.
constexpr SimTime end_of_time = INT64_MAX;

}  // namespace

McuTurns::McuTurns(EventKernel& kernel) : kernel_(kernel) {}

void McuTurns::start(McuRunner& runner) {
    turns_.push_back(Turn{&runner, runner.position()});
    if (!queued_ || runner.position() < queued_at_) queue(runner.position());
}

void McuTurns::queue(SimTime time) {
    queued_ = true;
    queued_at_ = time;
    kernel_.schedule(time, this, ++generation_);
}

void McuTurns::fire(SimTime time, std::int64_t arg) {
    if (arg != generation_) return;  // moved earlier since
    if (kernel_.acting_event_pending_now()) {
        // A turn comes after every event of its instant that acts on the board (those that
        // only look at the instant's end come after it), however they were queued around
        // it: so an instruction at an instant sees that instant's events, and the order is
        // the same however far the turns ran.
        kernel_.uncount_event();  // not an event of its own
        kernel_.schedule(time, this, arg);
        return;
    }
    queued_ = false;
    const SimTime chain_end = time_after(time, longest_chain);
    for (bool first_turn = true;; first_turn = false) {
        // The earliest turn, and the time it runs up to: the kernel's next event or the next
        // of the others' times; run ahead, only of those placed before it.
        const SimTime kernel_next = kernel_.next_time();
        Turn* next = nullptr;
        for (Turn& turn : turns_) {
            if (next == nullptr || turn.at < next->at) next = &turn;
        }
        if (next == nullptr) return;
        if (!first_turn) {
            // The kernel would run this turn's own event next only if it came before every
            // queued one, within the run and with the run going on.
            if (every_event_ || next->at >= kernel_next || next->at > kernel_.run_limit() || next->at > chain_end ||
                kernel_.halted()) {
                queue(next->at);
                return;
            }
            kernel_.count_event();  // as its own event would have counted
        }
        SimTime limit = kernel_next;
        SimTime ahead_limit = kernel_next;
        for (Turn& turn : turns_) {
            if (&turn == next) continue;
            limit = std::min(limit, turn.at);
            if (&turn < next && !turn.runner->waits_for_bus()) ahead_limit = std::min(ahead_limit, turn.at);
        }
        SimTime hold_from = end_of_time;
        if (ahead_limit > limit && !every_event_ && gate_ != nullptr && next->runner->may_run_ahead() &&
            gate_->mcus_may_run_ahead()) {
            hold_from = limit;
            limit = ahead_limit;
        }
        if (!next->runner->run_turn(limit, hold_from, next->at)) turns_.erase(turns_.begin() + (next - turns_.data()));
    }
}

}  // namespace bench
