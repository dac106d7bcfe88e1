/*
 * Hands the newest JSON text from its publisher to threads that fetch it at once or sleep until it
 * changes, and numbers each publication so that a reader can tell whether it has seen the text.
 */
#include "serve/http/snapshot_store.h"

namespace serve::http {

void SnapshotStore::publish(std::string json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        json_.swap(json);
        ++number_;
    }
    published_.notify_all();
}

bool SnapshotStore::latest(std::string& json, std::uint64_t& number) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number_ == 0) return false;
    json = json_;
    number = number_;
    return true;
}

bool SnapshotStore::wait_newer(std::uint64_t number, std::chrono::milliseconds timeout, std::string& json,
                               std::uint64_t& newer) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A reader at number 5 that wakes to find 8 gets text 8 alone, as older texts are not kept. A
    // stop wins even over a newer text.
    if (!published_.wait_for(lock, timeout, [&] { return number_ > number || stopped_; }) || stopped_) return false;
    json = json_;
    newer = number_;
    return true;
}

void SnapshotStore::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
}

bool SnapshotStore::stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace serve::http
