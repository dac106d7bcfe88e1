#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace serve::http {

// The page's requests to the board, handed from the server's threads to the board's loop as
// a ctl client's steps reach it: each step waits in the queue until the loop, woken through
// an eventfd, runs it and answers.
class RequestQueue {
public:
    struct Answer {
        std::uint8_t status = 0;  // the wire protocol's reply status
        std::string text;         // what the step logged, or why it was refused
    };
    enum class Outcome { Answered, Full, TimedOut, Stopped };

    // Steps that may wait at once; a page sends one at a time.
    static constexpr std::size_t max_waiting = 32;

    RequestQueue();
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // false when no eventfd could be made.
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // A server thread: queues step and waits up to timeout for its answer. A step that times
    // out still runs; its answer goes to nobody.
    Outcome run(const std::string& step, std::chrono::milliseconds timeout, Answer& answer);
    // The board's loop: runs every waiting step with handler, in order.
    void take(const std::function<Answer(const std::string&)>& handler);
    // No more steps are taken; waiting threads are told so.
    void stop();

private:
    struct Item {
        std::string step;
        bool done = false;
        Answer answer;
    };

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<std::shared_ptr<Item>> waiting_;
    bool stopped_ = false;
};

}  // namespace serve::http
