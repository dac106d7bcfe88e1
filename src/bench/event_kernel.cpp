#include "bench/event_kernel.h"

#include <algorithm>

namespace bench {

namespace {

// std::push_heap keeps the largest element first; "later" is larger here, so the earliest
// event is at the front.
bool later(const Event& a, const Event& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.sequence > b.sequence;
}

}  // namespace

void EventKernel::schedule(SimTime time, EventTarget* target, std::int64_t arg) {
    if (time < now_) time = now_;
    queue_.push_back(Event{time, next_sequence_++, target, arg});
    std::push_heap(queue_.begin(), queue_.end(), later);
}

bool EventKernel::run(SimTime limit) {
    halted_ = false;
    while (!queue_.empty() && !halted_) {
        const Event& next = queue_.front();
        if (next.time > limit) break;
        if (next.time > now_) {
            if (observer_ != nullptr) observer_->time_advancing(now_, next.time);
            now_ = next.time;
        }
        std::pop_heap(queue_.begin(), queue_.end(), later);
        Event event = queue_.back();
        queue_.pop_back();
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
    if (observer_ != nullptr) observer_->time_advancing(now_, time);
    now_ = time;
}

}  // namespace bench
