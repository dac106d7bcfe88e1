#pragma once

#include <cstdint>
#include <vector>

#include "host/sim_time.h"

namespace bench {

using host::SimTime;

// Anything the kernel can call back at a time: a pin taking a state, a model callback, a
// periodic event, the scenario runner, the I2C master. arg is the target's own number.
class EventTarget {
public:
    virtual void fire(SimTime time, std::int64_t arg) = 0;

protected:
    ~EventTarget() = default;
};

// Told before simulated time moves on, so that writers can close the time step that ends.
class TimeObserver {
public:
    virtual void time_advancing(SimTime from, SimTime to) = 0;

protected:
    ~TimeObserver() = default;
};

struct Event {
    SimTime time;
    std::uint64_t sequence;  // scheduling order; breaks ties between events at one time
    EventTarget* target;
    std::int64_t arg;
};

// The time-ordered event queue. Events at the same time run in the order they were
// scheduled, so every run of a scenario is the same run.
class EventKernel {
public:
    // An event for a time already past runs at the present time, after those queued there.
    void schedule(SimTime time, EventTarget* target, std::int64_t arg) {
        if (time <= now_ && now_tail_ < now_queue_.size()) {
            now_queue_[now_tail_++] = Event{now_, next_sequence_++, target, arg};
            return;
        }
        schedule_slow(time, target, arg);
    }

    // An event delay after time (a delay of 0 or more). One due past the last instant that
    // time can express never comes, so it is not queued: a periodic event re-arming itself
    // near the end of time stops there rather than wrapping round or running forever at the
    // last instant.
    void schedule_after(SimTime time, SimTime delay, EventTarget* target, std::int64_t arg) {
        SimTime due = 0;
        if (__builtin_add_overflow(time, delay, &due)) return;
        schedule(due, target, arg);
    }

    // Runs events until the queue is empty, halt() is called, or the next event lies after
    // limit. Answers false if it stopped because of halt().
    bool run(SimTime limit);

    // Ends the current run() after the event that is running.
    void halt() { halted_ = true; }
    bool halted() const { return halted_; }

    // Moves the present to time without running anything (the end of a run).
    void advance_to(SimTime time);

    SimTime now() const { return now_; }
    // Whether an event is still queued for time (the present instant is not over yet).
    bool pending_at(SimTime time) const {
        if (now_head_ < now_tail_) return time == now_;
        if (!near_.empty()) return near_.front().time == time;
        return !far_.empty() && far_.front().time == time;
    }
    std::size_t pending() const { return near_.size() + far_.size() + (now_tail_ - now_head_); }
    std::uint64_t events_run() const { return events_run_; }

    void set_time_observer(TimeObserver* observer) { observer_ = observer; }

    // Called every progress_interval events with the present time; for a progress display.
    void set_progress(EventTarget* target, std::uint64_t interval) {
        progress_ = target;
        progress_interval_ = interval;
    }

private:
    void schedule_slow(SimTime time, EventTarget* target, std::int64_t arg);
    void push_later(const Event& event);
    void flush_now_queue();

    // Three queues that together hold the events in (time, sequence) order:
    // - now_queue_[now_head_, now_tail_): events scheduled for the present instant, in
    //   scheduling order. Most events are (a pin taking the state the chip just gave it, a
    //   port read after a change) and they need no heap: each was scheduled after every event
    //   in the heaps that is due now, so those run first and these follow in order.
    // - near_: a binary heap of the events before horizon_.
    // - far_: a binary heap of the events at or after horizon_, such as the I2C master's
    //   timeouts, one per byte and 100 ms ahead; kept apart so that the near heap stays small.
    //   When the near heap runs empty, the far events of the next stretch move into it.
    std::vector<Event> now_queue_;
    std::size_t now_head_ = 0;
    std::size_t now_tail_ = 0;
    std::vector<Event> near_;
    std::vector<Event> far_;
    SimTime horizon_ = 0;
    SimTime now_ = 0;
    std::uint64_t next_sequence_ = 0;
    std::uint64_t events_run_ = 0;
    bool halted_ = false;
    TimeObserver* observer_ = nullptr;
    EventTarget* progress_ = nullptr;
    std::uint64_t progress_interval_ = 0;
};

}  // namespace bench
