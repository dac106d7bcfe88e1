#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace serve::http {

// The board's state as the page shows it, one JSON text, published by the board's loop a few
// tens of times a second and read by the server's threads: a copy under a lock, so that
// neither side ever waits for the other's work.
class SnapshotStore {
public:
    void publish(std::string json);
    // The latest text and its number; false while none was published.
    bool latest(std::string& json, std::uint64_t& number);
    // Waits up to timeout for a text newer than number; false on the timeout or a stop.
    bool wait_newer(std::uint64_t number, std::chrono::milliseconds timeout, std::string& json, std::uint64_t& newer);
    void stop();
    bool stopped();

private:
    std::mutex mutex_;
    std::condition_variable published_;
    std::string json_;
    std::uint64_t number_ = 0;
    bool stopped_ = false;
};

}  // namespace serve::http
