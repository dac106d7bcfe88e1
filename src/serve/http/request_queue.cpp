#include "serve/http/request_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace serve::http {

RequestQueue::RequestQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RequestQueue::~RequestQueue() {
    if (fd_ >= 0) ::close(fd_);
}

RequestQueue::Outcome RequestQueue::run(const std::string& step, std::chrono::milliseconds timeout, Answer& answer) {
    auto item = std::make_shared<Item>();
    item->step = step;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return Outcome::Stopped;
    if (waiting_.size() >= max_waiting) return Outcome::Full;
    waiting_.push_back(item);
    const std::uint64_t one = 1;
    // A full counter still leaves the descriptor readable, which is all the loop needs.
    [[maybe_unused]] const ssize_t woken = ::write(fd_, &one, sizeof one);
    if (!answered_.wait_for(lock, timeout, [&] { return item->done || stopped_; })) return Outcome::TimedOut;
    if (!item->done) return Outcome::Stopped;
    answer = std::move(item->answer);
    return Outcome::Answered;
}

void RequestQueue::take(const std::function<Answer(const std::string&)>& handler) {
    std::uint64_t count = 0;
    // Nothing to read is no error: the steps below are what counts.
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_.empty() || stopped_) return;
            item = waiting_.front();
            waiting_.pop_front();
        }
        // The step runs outside the lock, so that the page's threads never wait on the board.
        Answer answer = handler(item->step);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            item->answer = std::move(answer);
            item->done = true;
        }
        answered_.notify_all();
    }
}

void RequestQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        waiting_.clear();
    }
    answered_.notify_all();
}

}  // namespace serve::http
