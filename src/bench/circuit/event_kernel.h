#pragma once

#include <cstdint>
#include <vector>

#include "host/sim_time.h"

namespace bench {

using host::SimTime;

// Anything the kernel can call back at a time: a pin taking a state, a model callback, a
// periodic event, the scenario player, a chip's late start, the I2C master. arg is the
// target's own number (EventArg gives it a kind and an index).
class EventTarget {
public:
    virtual void fire(SimTime time, std::int64_t arg) = 0;
    // Whether the event with arg only looks at the board once every other event of its
    // instant has run (an expectation held to the instant's end), rather than acting on it.
    virtual bool looks_at_instant_end(std::int64_t) const { return false; }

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
    // Scheduling order; breaks ties between events at one time. The present's queue runs in
    // its own order and numbers its events only when they leave it (see advance_to).
    std::uint64_t sequence;
    EventTarget* target;
    std::int64_t arg;
};

// The time-ordered event queue. Events at the same time run in the order they were
// scheduled, so every run of a scenario is the same run. Any time in the signed 64-bit range
// may be asked for; nothing the kernel works out from one overflows.
class EventKernel {
public:
    // How far ahead of the present the near queue reaches: past the clock's next edge, the
    // I2C master's steps and the chip's next port sampling (every 100 us at the fast rate),
    // short of the master's timeouts (100 ms ahead). Every far event must pass through the
    // heap or the in-order queue and be moved in as the present comes close; the sampling
    // kept near skips that.
    static constexpr SimTime near_span = host::ps_per_ms;

    EventKernel();
    // The queues' places point into their own arrays.
    EventKernel(const EventKernel&) = delete;
    EventKernel& operator=(const EventKernel&) = delete;

    // An event for a time already past runs at the present time, after those queued there.
    // An event due before every near event but the next (the clock's next edge, scheduled as
    // its edge runs, often comes just after a wire's next change) becomes the near queue's
    // new last or the one before it here, without the calls of the general way; one due at
    // the next instant once that has a queue of its own joins it in schedule_slow. Being
    // scheduled last, an event runs after the others due at its time.
    void schedule(SimTime time, EventTarget* target, std::int64_t arg) {
        if (time <= now_) {
            if (now_tail_ < now_room_end_) {
                *now_tail_++ = Event{now_, 0, target, arg};
                return;
            }
        } else if (next_head_ < next_tail_) {
            // The next instant has a queue of its own: schedule_slow.
        } else if (near_begin_ == near_end_) {
            // The near queue is empty (the clock alone, its other events far ahead).
            if (time <= horizon_ && near_end_ < near_room_end_) {
                *near_end_++ = Event{time, next_sequence_++, target, arg};
                return;
            }
        } else if (near_end_ < near_room_end_) {
            Event* last = near_end_ - 1;
            if (time < last->time) {
                *near_end_++ = Event{time, next_sequence_++, target, arg};
                return;
            }
            if (last > near_begin_ && time < last[-1].time) {
                *near_end_++ = *last;
                *last = Event{time, next_sequence_++, target, arg};
                return;
            }
        }
        schedule_slow(time, target, arg);
    }

    // An event delay after time (a delay of 0 or more), at the last instant where that lies
    // past it (time_after). Nothing comes after the last instant, so from there a delay
    // queues nothing: a periodic event re-arming itself near the end of time fires at the
    // last instant and stops, rather than running there forever.
    void schedule_after(SimTime time, SimTime delay, EventTarget* target, std::int64_t arg) {
        if (time == host::last_instant && delay > 0) return;
        schedule(host::time_after(time, delay), target, arg);
    }

    // Runs events until the queue is empty, halt() is called, or the next event lies after
    // limit. Answers false if it stopped because of halt().
    bool run(SimTime limit);
    // The limit of the run going on (of the last one, between runs).
    SimTime run_limit() const { return run_limit_; }

    // Ends the current run() after the event that is running.
    void halt() { halted_ = true; }
    bool halted() const { return halted_; }

    // Moves the present to time without running anything (the end of a run).
    void advance_to(SimTime time);

    SimTime now() const { return now_; }
    // Whether an event that acts on the board is still queued for the present instant: one
    // whose target does not only look at the instant's end.
    bool acting_event_pending_now() const;
    // Whether an event is still queued for time (the present instant is not over yet).
    bool pending_at(SimTime time) const {
        if (now_head_ < now_tail_) return time == now_;
        if (next_head_ < next_tail_) return time == next_time_;
        if (near_end_ > near_begin_) return near_end_[-1].time == time;
        return far_events() > 0 && far_first().time == time;
    }
    // Whether a change made now, rather than queued for the present instant, takes effect
    // just where its event would have run: nothing else is left to run in the instant, no
    // other change is being answered (see begin_nested) and the run is not halting.
    // Neither the next instant's events nor the far ones need looking at: all are due after
    // the present.
    bool present_is_free() const {
        return nested_ == 0 && !halted_ && now_head_ == now_tail_ &&
               (near_end_ == near_begin_ || near_end_[-1].time != now_);
    }
    // Around code that runs inside an event in answer to a change (a pin's handler and
    // listeners): what it changes at once would come before the rest of that answer.
    void begin_nested() { ++nested_; }
    void end_nested() { --nested_; }
    // When the next queued event is due; the end of time when none is.
    SimTime next_time() const {
        if (now_head_ < now_tail_) return now_;
        if (next_head_ < next_tail_) return next_time_;
        if (near_end_ > near_begin_) return near_end_[-1].time;
        return far_events() > 0 ? far_first().time : INT64_MAX;
    }
    std::size_t pending() const {
        return static_cast<std::size_t>((near_end_ - near_begin_) + (now_tail_ - now_head_) +
                                        (next_tail_ - next_head_)) +
               far_events();
    }
    std::uint64_t events_run() const { return events_run_; }
    // An event made at once by its source instead of queued (see BenchPin::set_state) counts
    // as run.
    void count_event() { ++events_run_; }
    void uncount_event() { --events_run_; }
    // The number of the event that runs now (the count of events begun).
    std::uint64_t event_number() const { return event_number_; }
    // An event for the present instant ahead of those already queued for it.
    void schedule_first_now(EventTarget* target, std::int64_t arg);
    // Work that one event did, counted as so many events: an MCU's slice, one per
    // instruction, so that the progress display (and what it looks at: signals, failed
    // outputs) comes as often in wall-clock time as with the bench's own events.
    void count_work(std::uint64_t events) {
        events_run_ += events;
        if (events_run_ < progress_at_) return;
        progress_at_ = (events_run_ / progress_interval_ + 1) * progress_interval_;
        progress_->fire(now_, 0);
    }

    void set_time_observer(TimeObserver* observer) { observer_ = observer; }

    // Called every progress_interval events with the present time; for a progress display.
    void set_progress(EventTarget* target, std::uint64_t interval) {
        progress_ = target;
        progress_interval_ = interval;
        progress_at_ = target == nullptr || interval == 0 ? UINT64_MAX
                                                          : (events_run_ / interval + 1) * interval;
    }

private:
    void schedule_slow(SimTime time, EventTarget* target, std::int64_t arg);
    void queue_now_growing(EventTarget* target, std::int64_t arg);
    void now_queue_resize(std::size_t size);
    void next_make_room();
    void open_next(SimTime time, EventTarget* target, std::int64_t arg);
    void demote_next();
    void take_next_as_present();
    void take_present_from_near();
    void place(SimTime time, std::uint64_t sequence, EventTarget* target, std::int64_t arg);
    void near_insert(SimTime time, std::uint64_t sequence, EventTarget* target,
                     std::int64_t arg);
    void push_far(SimTime time, std::uint64_t sequence, EventTarget* target, std::int64_t arg);
    void near_make_room();
    void move_horizon();
    std::size_t far_events() const {
        return (far_in_order_.size() - far_in_order_head_) + far_.size();
    }
    bool far_first_in_order() const;
    const Event& far_first() const {
        return far_first_in_order() ? far_in_order_[far_in_order_head_] : far_.front();
    }
    Event far_take_first();
    void flush_now_queue();

    // Queues that together hold the events in (time, sequence) order, chosen for the bench's
    // mix: about half of all events are due at the present instant, nearly all the
    // rest a short time ahead (the clock's next edge, the I2C master's next bit step), and a
    // few far ahead (the master's timeouts, one per byte and 100 ms ahead, nearly all of them
    // stale by the time they come).
    // - [now_head_, now_tail_) in now_queue_: events for the present instant, in scheduling
    //   order (a pin taking the state the chip just gave it, a port read after a change). Each
    //   was scheduled after every near event due now, so those run first and these follow.
    // - [next_head_, next_tail_) in next_queue_: the events due at next_time_, the earliest
    //   instant after the present with an event, in scheduling order, once a second event
    //   was scheduled for it while it was the near queue's next (chips whose clocks run in
    //   step: each chip's next edge then joins in one step rather than passing the others of
    //   its instant). When the present is over, the queue becomes the present's. An event
    //   due between the present and next_time_ first sends them to the near queue's end
    //   (demote_next).
    // - [near_begin_, near_end_) in near_: the events due up to horizon_, a near_span stretch
    //   ahead of the present, sorted latest first, with room on both sides. It holds a
    //   handful: the next clock edge, the master's next step, the next sampling, and with a
    //   waveform the wires' changes of the byte on the bus. The next event is the last;
    //   a new one is nearly always either the next due or the one after it (the clock's next
    //   edge, scheduled as its edge runs, often just after a wire's next change), which goes
    //   on the end or one place in, or due after all of them (the wires' changes, laid out
    //   in order, and far events coming near), which goes before the first; the rest move up
    //   a place for the few that fall between. With so few events this costs fewer
    //   steps than a heap's or a timing wheel's, whose slots would mostly be empty between the
    //   clock's edges.
    // - The far events, due after horizon_: those scheduled in the order of their times (the
    //   master's timeouts, each 100 ms after the last) in far_in_order_[far_in_order_head_,
    //   end), a queue that needs no sorting; the others in far_, a binary heap. As the present
    //   moves on, so does horizon_, and the far events it passes move into the near queue,
    //   each once.
    // The next instant's events are due before every near one, and every near event before
    // every far one, so the next event is the next instant's first, the near queue's last or
    // the earliest far event.
    // Each queue's place kept as pointers into its array, as the clock's every edge schedules
    // and takes one; room_end is the array's end.
    std::vector<Event> now_queue_;
    Event* now_head_ = nullptr;
    Event* now_tail_ = nullptr;
    Event* now_room_end_ = nullptr;
    std::vector<Event> next_queue_;
    Event* next_head_ = nullptr;
    Event* next_tail_ = nullptr;
    Event* next_room_end_ = nullptr;
    SimTime next_time_ = 0;
    std::vector<Event> near_;
    Event* near_begin_ = nullptr;
    Event* near_end_ = nullptr;
    Event* near_room_end_ = nullptr;
    std::vector<Event> far_in_order_;
    std::size_t far_in_order_head_ = 0;
    std::vector<Event> far_;
    SimTime horizon_;
    SimTime horizon_moves_;  // once the present passes this, horizon_ moves on
    SimTime now_ = 0;
    std::uint64_t next_sequence_ = 0;
    std::uint64_t events_run_ = 0;
    std::uint64_t event_number_ = 1;
    bool halted_ = false;
    SimTime run_limit_ = 0;
    std::uint32_t nested_ = 0;
    TimeObserver* observer_ = nullptr;
    EventTarget* progress_ = nullptr;
    std::uint64_t progress_interval_ = 0;
    std::uint64_t progress_at_ = UINT64_MAX;  // the count of events run at the next call
};

}  // namespace bench
