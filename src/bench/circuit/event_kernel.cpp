#include "bench/circuit/event_kernel.h"

#include <algorithm>
#include <cstddef>

namespace bench {

namespace {

// The order of events: by time, then by scheduling order. No two events share a sequence.
bool earlier(const Event& a, const Event& b) {
    return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
}

// A plain queue's array resized, its head and tail kept at their places and its end of room
// moved with it.
void resize_queue(std::vector<Event>& queue, std::size_t size, Event*& head, Event*& tail,
                  Event*& room_end) {
    const std::ptrdiff_t head_at = head - queue.data();
    const std::ptrdiff_t tail_at = tail - queue.data();
    queue.resize(size);
    head = queue.data() + head_at;
    tail = queue.data() + tail_at;
    room_end = queue.data() + queue.size();
}

// A binary heap with the earliest event at the front; both operations move a hole rather
// than swapping.
void heap_push(std::vector<Event>& heap, const Event& event) {
    std::size_t hole = heap.size();
    heap.emplace_back();
    Event* data = heap.data();
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!earlier(event, data[parent])) break;
        data[hole] = data[parent];
        hole = parent;
    }
    data[hole] = event;
}

Event heap_pop(std::vector<Event>& heap) {
    Event* data = heap.data();
    const Event first = data[0];
    const Event last = heap.back();
    heap.pop_back();
    const std::size_t size = heap.size();
    if (size == 0) return first;
    std::size_t hole = 0;
    for (;;) {
        std::size_t child = 2 * hole + 1;
        if (child >= size) break;
        if (child + 1 < size && earlier(data[child + 1], data[child])) ++child;
        if (!earlier(data[child], last)) break;
        data[hole] = data[child];
        hole = child;
    }
    data[hole] = last;
    return first;
}

}  // namespace

EventKernel::EventKernel()
    : near_(64), near_begin_(near_.data() + 32), near_end_(near_begin_),
      near_room_end_(near_.data() + near_.size()), horizon_(near_span),
      horizon_moves_(near_span / 2) {}

// The present's queue is full, or the event is due later. Each way ends in a call of its
// own, so that the usual one, an event for the near queue, takes no stack frame here.
void EventKernel::schedule_slow(SimTime time, EventTarget* target, std::int64_t arg) {
    if (time <= now_) {
        queue_now_growing(target, arg);
    } else if (next_head_ < next_tail_) {
        if (time == next_time_) {
            next_make_room();
            *next_tail_++ = Event{time, next_sequence_++, target, arg};
        } else {
            place(time, next_sequence_++, target, arg);
        }
    } else {
        // Events due now still in the near queue (several due at one instant, reached
        // there) would hide the next instant at the queue's end.
        if (near_begin_ < near_end_ && near_end_[-1].time == now_) take_present_from_near();
        if (near_begin_ < near_end_ && time == near_end_[-1].time) {
            open_next(time, target, arg);
        } else {
            place(time, next_sequence_++, target, arg);
        }
    }
}

// Room for one more event in the next instant's queue.
void EventKernel::next_make_room() {
    if (next_tail_ < next_room_end_) return;
    resize_queue(next_queue_, std::max<std::size_t>(64, 2 * next_queue_.size()), next_head_, next_tail_,
                 next_room_end_);
}

// A second event for the near queue's next instant: the events due then, at the queue's
// end, move in order to the next instant's queue, and the new one joins them there.
void EventKernel::open_next(SimTime time, EventTarget* target, std::int64_t arg) {
    next_time_ = time;
    next_head_ = next_tail_ = next_queue_.data();
    while (near_begin_ < near_end_ && near_end_[-1].time == time) {
        next_make_room();
        *next_tail_++ = *--near_end_;
    }
    next_make_room();
    *next_tail_++ = Event{time, next_sequence_++, target, arg};
}

// An event due before the next instant: that instant's events go to the near queue's end,
// the first of them last, as each is due before every near event; the new one then goes in
// before them.
void EventKernel::demote_next() {
    for (const Event* event = next_tail_; event > next_head_;) {
        if (near_end_ == near_room_end_) near_make_room();
        *near_end_++ = *--event;
    }
    next_head_ = next_tail_ = next_queue_.data();
}

// The present is over and the next instant has come: its queue becomes the present's, which
// is empty.
void EventKernel::take_next_as_present() {
    std::swap(now_queue_, next_queue_);
    now_head_ = next_head_;
    now_tail_ = next_tail_;
    now_room_end_ = next_room_end_;
    next_head_ = next_tail_ = next_queue_.data();
    next_room_end_ = next_queue_.data() + next_queue_.size();
}

// The near events due now move to the front of the present's queue, in the order they run:
// they were all scheduled before the events queued there.
void EventKernel::take_present_from_near() {
    Event* first_due = near_end_;
    while (first_due > near_begin_ && first_due[-1].time == now_) --first_due;
    const std::ptrdiff_t due = near_end_ - first_due;
    const std::ptrdiff_t queued = now_tail_ - now_head_;
    if (static_cast<std::ptrdiff_t>(now_queue_.size()) < due + queued) {
        now_queue_resize(std::max<std::size_t>(64, 2 * static_cast<std::size_t>(due + queued)));
    }
    Event* data = now_queue_.data();
    Event* const behind = data + due;  // where the queued ones go
    if (behind > now_head_) {
        std::copy_backward(now_head_, now_tail_, behind + queued);
    } else if (behind < now_head_) {
        std::copy(now_head_, now_tail_, behind);
    }
    now_head_ = data;
    now_tail_ = data + due + queued;
    Event* out = data;
    for (const Event* event = near_end_; event > first_due;) {
        --event;
        *out++ = Event{now_, 0, event->target, event->arg};
    }
    near_end_ = first_due;
}

void EventKernel::queue_now_growing(EventTarget* target, std::int64_t arg) {
    now_queue_resize(std::max<std::size_t>(64, 2 * now_queue_.size()));
    *now_tail_++ = Event{now_, 0, target, arg};
}

void EventKernel::now_queue_resize(std::size_t size) {
    resize_queue(now_queue_, size, now_head_, now_tail_, now_room_end_);
}

// An event due after the present goes to the near queue or among the far events, each in a
// call of its own, as above. It comes in its fields rather than as one in memory: written
// field by field just before, it could not be read back whole without waiting for the
// writes to finish.
void EventKernel::place(SimTime time, std::uint64_t sequence, EventTarget* target,
                        std::int64_t arg) {
    if (time <= horizon_) {
        near_insert(time, sequence, target, arg);
    } else {
        push_far(time, sequence, target, arg);
    }
}

void EventKernel::push_far(SimTime time, std::uint64_t sequence, EventTarget* target,
                           std::int64_t arg) {
    const Event event{time, sequence, target, arg};
    if (far_in_order_.size() == far_in_order_head_ || !earlier(event, far_in_order_.back())) {
        far_in_order_.push_back(event);
    } else {
        heap_push(far_, event);
    }
}

// Whether the earliest far event is the in-order queue's first rather than the heap's.
bool EventKernel::far_first_in_order() const {
    return far_in_order_head_ < far_in_order_.size() &&
           (far_.empty() || earlier(far_in_order_[far_in_order_head_], far_.front()));
}

Event EventKernel::far_take_first() {
    if (!far_first_in_order()) return heap_pop(far_);
    const Event event = far_in_order_[far_in_order_head_++];
    // The taken events before the head go once they are half the queue.
    if (far_in_order_head_ == far_in_order_.size()) {
        far_in_order_.clear();
        far_in_order_head_ = 0;
    } else if (2 * far_in_order_head_ >= far_in_order_.size()) {
        const auto head = static_cast<std::ptrdiff_t>(far_in_order_head_);
        far_in_order_.erase(far_in_order_.begin(), far_in_order_.begin() + head);
        far_in_order_head_ = 0;
    }
    return event;
}

// An event due after every near one goes before the first; any other takes a step of
// insertion sort from the end, the events due before it moving up a place.
void EventKernel::near_insert(SimTime time, std::uint64_t sequence, EventTarget* target,
                              std::int64_t arg) {
    if (next_head_ < next_tail_ && time <= next_time_) demote_next();
    if (near_begin_ < near_end_ &&
        (near_begin_->time < time ||
         (near_begin_->time == time && near_begin_->sequence < sequence))) {
        if (near_begin_ == near_.data()) near_make_room();
        *--near_begin_ = Event{time, sequence, target, arg};
        return;
    }
    if (near_end_ == near_room_end_) near_make_room();
    Event* at = near_end_++;
    while (at > near_begin_ &&
           (at[-1].time < time || (at[-1].time == time && at[-1].sequence < sequence))) {
        *at = at[-1];
        --at;
    }
    *at = Event{time, sequence, target, arg};
}

// The near events move to the middle of their array, which doubles first when they fill a
// quarter of it: each side then has room for many more before they move again.
void EventKernel::near_make_room() {
    const std::ptrdiff_t first = near_begin_ - near_.data();
    const std::ptrdiff_t count = near_end_ - near_begin_;
    if (4 * static_cast<std::size_t>(count) >= near_.size()) near_.resize(2 * near_.size());
    const std::ptrdiff_t begin = (static_cast<std::ptrdiff_t>(near_.size()) - count) / 2;
    Event* data = near_.data();
    if (begin < first) {
        std::copy(data + first, data + first + count, data + begin);
    } else {
        std::copy_backward(data + first, data + first + count, data + begin + count);
    }
    near_begin_ = data + begin;
    near_end_ = near_begin_ + count;
    near_room_end_ = data + near_.size();
}

// The near stretch follows the present, moving on once the present has passed half of it;
// the far events it then reaches become near. Each is due after every near event, so it takes
// the first place, before the others, in a step of its own however many come at once (a
// hundred thousand steps due at one instant).
void EventKernel::move_horizon() {
    horizon_ = host::time_after(now_, near_span);
    horizon_moves_ = horizon_ - near_span / 2;
    while (far_events() > 0 && far_first().time <= horizon_) {
        const Event event = far_take_first();
        place(event.time, event.sequence, event.target, event.arg);
    }
}

bool EventKernel::acting_event_pending_now() const {
    // The present's events are in its queue and at the near queue's end, the next due last.
    for (const Event* event = now_head_; event < now_tail_; ++event) {
        if (!event->target->looks_at_instant_end(event->arg)) return true;
    }
    for (const Event* event = near_end_; event > near_begin_ && event[-1].time == now_; --event) {
        if (!event[-1].target->looks_at_instant_end(event[-1].arg)) return true;
    }
    return false;
}

bool EventKernel::run(SimTime limit) {
    halted_ = false;
    run_limit_ = limit;
    while (!halted_) {
        const bool near = near_end_ > near_begin_;
        bool from_near = true;
        if (near && near_end_[-1].time <= now_) {
            // Due now and scheduled before anything in the present's queue.
            if (near_end_[-1].time > limit) break;
        } else if (now_head_ < now_tail_) {
            if (now_ > limit) break;
            from_near = false;
        } else {
            // The present is over: time moves on to the next event, the next instant's first
            // or the near queue's last.
            SimTime next = 0;
            const bool next_instant = next_head_ < next_tail_;
            if (next_instant) {
                next = next_time_;
            } else if (near) {
                next = near_end_[-1].time;
            } else if (far_events() > 0) {
                next = far_first().time;
            } else {
                break;
            }
            if (next > limit) break;
            if (observer_ != nullptr) observer_->time_advancing(now_, next);
            now_ = next;
            if (now_ > horizon_moves_) move_horizon();
            if (next_instant) {
                take_next_as_present();
                from_near = false;
            }
        }
        // What runs is read field by field, each as it was written, rather than copied as a
        // whole event: a wide read of fields written one by one just before waits for the
        // writes to finish.
        SimTime time = 0;
        EventTarget* target = nullptr;
        std::int64_t arg = 0;
        if (from_near) {
            const Event& first = *--near_end_;
            time = first.time;
            target = first.target;
            arg = first.arg;
        } else {
            const Event& first = *now_head_;
            time = first.time;
            target = first.target;
            arg = first.arg;
            if (++now_head_ == now_tail_) now_head_ = now_tail_ = now_queue_.data();
        }
        ++event_number_;
        target->fire(time, arg);
        // The count compared with the next call's rather than divided by the interval, which
        // would cost more than the rest of the kernel's work on an event; at or past it, as
        // events counted within this one may have passed it.
        if (++events_run_ >= progress_at_) {
            progress_at_ += progress_interval_;
            progress_->fire(now_, 0);
        }
    }
    return !halted_;
}

void EventKernel::schedule_first_now(EventTarget* target, std::int64_t arg) {
    if (now_head_ == now_queue_.data()) {
        if (now_tail_ == now_room_end_) {
            now_queue_resize(std::max<std::size_t>(64, 2 * now_queue_.size()));
        }
        std::copy_backward(now_head_, now_tail_, now_tail_ + 1);
        ++now_head_;
        ++now_tail_;
    }
    *--now_head_ = Event{now_, 0, target, arg};
}

void EventKernel::advance_to(SimTime time) {
    if (time <= now_) return;
    // What is still queued for the present keeps its place before the new present's events,
    // and so do the next instant's if the present passes it.
    if (next_head_ < next_tail_ && next_time_ <= time) demote_next();
    flush_now_queue();
    if (observer_ != nullptr) observer_->time_advancing(now_, time);
    now_ = time;
    if (now_ > horizon_moves_) move_horizon();
}

// Numbered now, the present's events come after every event queued for the same instant,
// which were all scheduled before them, and keep their own order.
void EventKernel::flush_now_queue() {
    for (const Event* event = now_head_; event < now_tail_; ++event) {
        place(event->time, next_sequence_++, event->target, event->arg);
    }
    now_head_ = now_tail_ = now_queue_.data();
}

}  // namespace bench
