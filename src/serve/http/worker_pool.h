#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace serve::http {

// The server's connections, each served whole on a thread of its own as the library serves
// them: a thread is added whenever a connection finds none free, up to max_threads, so that
// connections opened and left idle (each holds its thread until its timeout) leave threads
// for the page's own requests; past that they wait their turn.
class WorkerPool final : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}
    ~WorkerPool() override;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace serve::http
