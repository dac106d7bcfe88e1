#pragma once

// The board's MCUs take turns in the one simulated time: whichever stands earliest runs next
// (of two at one time, the one placed first), each up to the kernel's next event or the time
// another MCU stands at, whichever comes first. So nothing reaches an MCU from its past, and
// no MCU runs ahead of another that could still do something before it.
//
// Run ahead: where the gate lets it (nothing waits to answer at once what an MCU shows) and
// the MCU may (no wire reaches it, so others reach it only through events), an MCU runs past
// the MCUs placed after it and those waiting for the bus, up to the kernel's next event or
// the time of another placed before it. What others would see of an instruction it runs past
// another's time (a queued event, a serial byte) it holds back, ending the turn there, and it
// stands at that instruction's time: when it is its turn there, where the step-by-step turns
// would run that instruction, it gives it out and runs nothing more. So every event is queued
// at the moment and in the order that the step-by-step turns queue it.
//
// A turn is an event of the kernel; the turns that follow it run inside that event, one
// after another, as long as each stands before the kernel's next event: the kernel would run
// that turn's own event next anyway, so a turn costs a comparison rather than a schedule.
// They stop a millisecond past the event's time, so that the kernel's present (which the
// progress display and its checks look at) moves on. With every_event, each turn is an event
// of its own: the same turns in the same order, which the tests compare with.

#include <cstdint>
#include <vector>

#include "bench/circuit/event_kernel.h"

namespace bench {

// An MCU as the turns see it.
class McuRunner {
public:
    // The time of the cycle it stands at, from which its next turn runs.
    virtual SimTime position() const = 0;
    // Whether it may run ahead of the MCUs placed after it: nothing but its own events and
    // the bus reaches it (no wire, no TWI waiting on a chip's pin).
    virtual bool may_run_ahead() const = 0;
    // Whether its TWI waits for the bus that another master holds, to be started by the
    // board (McuBoard::wait_for_bus): it shows nothing of its waiting, and others run ahead
    // of it as of one placed after them.
    virtual bool waits_for_bus() const = 0;
    // One turn: from its position up to limit (the instructions that begin before it, at
    // least one), and the position it then stands at; false once it has stopped for good.
    // What others would see of an instruction beginning at or past hold_from is held back
    // as above; a turn with something held gives it out and runs nothing.
    virtual bool run_turn(SimTime limit, SimTime hold_from, SimTime& position) = 0;

protected:
    ~McuRunner() = default;
};

// Whether the board lets its MCUs run ahead now.
class RunAheadGate {
public:
    virtual bool mcus_may_run_ahead() const = 0;

protected:
    ~RunAheadGate() = default;
};

class McuTurns final : public EventTarget {
public:
    explicit McuTurns(EventKernel& kernel);

    // Each turn an event of its own, none run ahead: the step-by-step turns.
    void set_every_event(bool every_event) { every_event_ = every_event; }
    // Asked before a turn that could run ahead; none without one.
    void set_gate(const RunAheadGate* gate) { gate_ = gate; }
    // The MCU takes turns from its position on.
    void start(McuRunner& runner);

    void fire(SimTime time, std::int64_t arg) override;

private:
    struct Turn {
        McuRunner* runner = nullptr;
        SimTime at = 0;
    };
    void queue(SimTime time);

    EventKernel& kernel_;
    std::vector<Turn> turns_;  // of the MCUs still running, in the order they were placed
    bool every_event_ = false;
    const RunAheadGate* gate_ = nullptr;
    bool queued_ = false;
    SimTime queued_at_ = 0;
    std::int64_t generation_ = 0;  // tells a turn's event moved earlier from the live one
};

}  // namespace bench
