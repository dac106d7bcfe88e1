/*
 * Calls go through a queue under the mutex, and the thread runs serve_ with the mutex released, so
 * post does not wait for a transfer.
 */
#include "exec/transfer_worker.h"

#include <utility>

namespace exec {

// thread_ is declared last, so run starts only when the queue and its mutex exist.
TransferWorker::TransferWorker(std::function<void(const DeviceCall&)> serve)
    : serve_(std::move(serve)), thread_([this] { run(); }) {}

TransferWorker::~TransferWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void TransferWorker::post(DeviceCall call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(call));
    }
    posted_.notify_one();
}

void TransferWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        DeviceCall next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        serve_(next);
        lock.lock();
    }
}

}  // namespace exec
