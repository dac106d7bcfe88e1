#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace serve::http {

// The last lines of the board's bus trace, kept for the page: a stream the board writes its
// bus trace into (as it writes --bus-trace's file) whose lines land here, the oldest
// dropped past a bound. Written and read on the board's thread only.
class BusTraceRing {
public:
    static constexpr std::size_t kept_lines = 160;
    static constexpr std::size_t max_line = 256;

    BusTraceRing();
    ~BusTraceRing();
    BusTraceRing(const BusTraceRing&) = delete;
    BusTraceRing& operator=(const BusTraceRing&) = delete;

    std::FILE* file() { return file_; }
    // What file() takes is written on into file as well (none: nullptr); a failed write
    // there fails the write into file().
    void pass_on_to(std::FILE* file) { behind_ = file; }
    const std::deque<std::string>& lines() const { return lines_; }
    // Lines written since the start, kept or not.
    std::uint64_t total() const { return total_; }

private:
    static ssize_t write(void* cookie, const char* data, std::size_t size);
    void take(const char* data, std::size_t size);

    std::FILE* file_ = nullptr;
    std::FILE* behind_ = nullptr;
    std::deque<std::string> lines_;
    std::string partial_;
    std::uint64_t total_ = 0;
};

}  // namespace serve::http
