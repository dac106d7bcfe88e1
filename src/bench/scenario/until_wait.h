#pragma once

#include <cstdint>
#include <vector>

#include "bench/board/board.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/end_of_instant.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"

namespace bench {

// The "wait until" that holds the sequence up: its step, when it began and its limit; the
// pins it watches (a level's pin, a bus's eight, or every pin a register's chip reads) and
// that chip's sampling events; the looks at its condition at the end of each instant at which
// what it watches may have changed, and at its limit; and its check. The sequence goes on
// through the driver once the wait is over.
class UntilWait final : public EventTarget, public PinListener, public PeriodicListener {
public:
    UntilWait(Board& board, BoardSteps& steps, EndOfInstant& end_of_instant, SequenceDriver& driver);
    UntilWait(const UntilWait&) = delete;
    UntilWait& operator=(const UntilWait&) = delete;

    // Looked at now, at the end of the instant the sequence reached it; false while the
    // sequence waits for the condition. step stays where it is until the wait is over.
    bool start(const Step& step, SimTime time);

    void fire(SimTime time, std::int64_t arg) override;
    void pin_changed(BenchPin& pin, SimTime time) override;
    void periodic_event_ran(SimTime time) override;

private:
    void watch(BenchPin& pin);
    void queue_look(SimTime time);
    void look(SimTime time, bool at_limit);

    Board& board_;
    BoardSteps& steps_;
    EndOfInstant& end_of_instant_;
    SequenceDriver& driver_;
    // The wait going on, if any: the step, when it began, and the generation of its events,
    // which tells a stale look or limit from the wait's own.
    const Step* step_ = nullptr;
    SimTime started_ = 0;
    std::int64_t generation_ = 0;
    bool look_queued_ = false;
    std::vector<BenchPin*> listened_;  // pins this wait listens to, each once
    std::vector<BenchPin*> watched_;  // those that the present wait watches
    // The chip whose sampling events the present wait watches (a register's), or none.
    const Chip* chip_ = nullptr;
};

}  // namespace bench
