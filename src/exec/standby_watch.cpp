#include "exec/standby_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace exec {

StandbyWatch::StandbyWatch(std::function<void(int wake_fd)> watch_once)
    : watch_once_(std::move(watch_once)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

StandbyWatch::~StandbyWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void StandbyWatch::take_over() {
    // Without its wake-up it could not be called back: the first thread keeps the watch.
    if (wake_fd_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = true;
    }
    changed_.notify_all();
}

void StandbyWatch::hand_back() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!watching_) return;
    watching_ = false;
    // Not yet started on a round: it never will.
    if (resting_) return;
    const std::uint64_t one = 1;
    // Fails only with the counter full, which wakes it all the same.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    changed_.wait(lock, [this] { return resting_; });
}

void StandbyWatch::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return watching_ || stopping_; });
        if (stopping_) return;
        resting_ = false;
        while (watching_ && !stopping_) {
            lock.unlock();
            watch_once_(wake_fd_);
            lock.lock();
        }
        // The wake-up read, so that the next round waits again.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = ::read(wake_fd_, &count, sizeof count);
        resting_ = true;
        changed_.notify_all();
    }
}

}  // namespace exec
