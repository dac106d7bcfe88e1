#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/scenario/scenario.h"

namespace bench {

// Expectations on the pins and the chip see them at the end of their instant; a transaction's
// expectations are checked when it ends.
bool waits_for_end_of_instant(const Step& step);

// The events of the player held to the end of their instant (a step of the sequence, an "at"
// step, a look at a wait's condition): they wait together behind one event and run, in the
// order they came, once nothing else is queued for the instant. Each rescheduling itself
// would keep the others pending, and the instant would never end.
class EndOfInstant final : public EventTarget {
public:
    explicit EndOfInstant(EventKernel& kernel) : kernel_(kernel) {}

    // target's event arg, run at the end of time's instant.
    void hold(SimTime time, EventTarget* target, std::int64_t arg);

    void fire(SimTime time, std::int64_t arg) override;
    bool looks_at_instant_end(std::int64_t) const override { return true; }

private:
    EventKernel& kernel_;
    std::vector<std::pair<EventTarget*, std::int64_t>> held_;
    bool queued_ = false;
};

}  // namespace bench
