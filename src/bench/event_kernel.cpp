#include "bench/event_kernel.h"

#include <algorithm>
#include <cstddef>

namespace bench {

namespace {

// The order of events: by time, then by scheduling order. No two events share a sequence.
inline bool earlier(const Event& a, const Event& b) {
    return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
}

// How far ahead of the earliest far event the near heap reaches when it is refilled.
constexpr SimTime near_span = 1000000000;  // 1 ms

// The instant duration (0 or more) after time, or the last instant if that lies beyond it.
SimTime time_after(SimTime time, SimTime duration) {
    SimTime sum = 0;
    return __builtin_add_overflow(time, duration, &sum) ? INT64_MAX : sum;
}

// A binary heap with the earliest event at the front; both operations move a hole rather
// than swapping.
[[gnu::always_inline]] inline void push(std::vector<Event>& heap, const Event& event) {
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

[[gnu::always_inline]] inline Event pop(std::vector<Event>& heap) {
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

void EventKernel::schedule_slow(SimTime time, EventTarget* target, std::int64_t arg) {
    if (time <= now_) {
        now_queue_.resize(std::max<std::size_t>(64, 2 * now_queue_.size()));
        now_queue_[now_tail_++] = Event{now_, next_sequence_++, target, arg};
    } else {
        push_later(Event{time, next_sequence_++, target, arg});
    }
}

void EventKernel::push_later(const Event& event) {
    push(event.time < horizon_ ? near_ : far_, event);
}

bool EventKernel::run(SimTime limit) {
    halted_ = false;
    while (!halted_) {
        Event event;
        std::vector<Event>* due = !near_.empty() ? &near_ : !far_.empty() ? &far_ : nullptr;
        if (due != nullptr && due->front().time <= now_) {
            // Due now and scheduled before anything in the present's queue.
            if (due->front().time > limit) break;
            event = pop(*due);
        } else if (now_head_ < now_tail_) {
            if (now_ > limit) break;
            event = now_queue_[now_head_++];
            if (now_head_ == now_tail_) now_head_ = now_tail_ = 0;
        } else {
            if (near_.empty()) {
                if (far_.empty()) break;
                // The next stretch of far events becomes near; the earliest always does, even
                // at the last instant, where the stretch cannot reach past it.
                horizon_ = time_after(far_.front().time, near_span);
                do {
                    push(near_, pop(far_));
                } while (!far_.empty() && far_.front().time < horizon_);
            }
            const SimTime next = near_.front().time;
            if (next > limit) break;
            if (observer_ != nullptr) observer_->time_advancing(now_, next);
            now_ = next;
            continue;
        }
        event.target->fire(event.time, event.arg);
        ++events_run_;
        if (progress_ != nullptr && progress_interval_ != 0 && events_run_ % progress_interval_ == 0) {
            progress_->fire(now_, 0);
        }
    }
    return !halted_;
}

void EventKernel::advance_to(SimTime time) {
    if (time <= now_) return;
    // What is still queued for the present keeps its place before the new present's events.
    flush_now_queue();
    if (observer_ != nullptr) observer_->time_advancing(now_, time);
    now_ = time;
}

void EventKernel::flush_now_queue() {
    for (std::size_t i = now_head_; i < now_tail_; ++i) push_later(now_queue_[i]);
    now_head_ = now_tail_ = 0;
}

}  // namespace bench
