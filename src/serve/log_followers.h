#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "bench/output/bench_log.h"

namespace serve {

// The clients of `ctl follow`: each is sent the board's log as it is written, in frames of
// status_ok and text. The board never waits for a follower: text that a follower's socket
// does not take at once is kept, up to max_pending bytes; a line that would pass that is
// dropped, and the next text that fits comes after a line saying how many were dropped.
class LogFollowers final : public bench::LogTap {
public:
    LogFollowers();
    ~LogFollowers();
    LogFollowers(const LogFollowers&) = delete;
    LogFollowers& operator=(const LogFollowers&) = delete;

    // An epoll descriptor that is readable when a follower can take more or has gone; the
    // server watches it among its clients and then calls service().
    int poll_fd() const { return epoll_fd_; }
    // The connection of a client that asked to follow; closed when it goes or at the end.
    void add(int fd);
    void service();
    std::size_t count() const { return followers_.size(); }

    void log_text(const std::string& text) override;

    // What one follower may have waiting, framed.
    static constexpr std::size_t max_pending = 256 * 1024;

private:
    struct Follower {
        int fd = -1;
        std::string pending;  // frames not yet taken by the socket
        std::uint64_t dropped = 0;  // lines dropped since the last text that fitted
        bool watching_out = false;
    };
    using Iterator = std::list<Follower>::iterator;

    // Sends what is pending as far as the socket takes it; false when the follower is gone.
    bool flush(Follower& follower);
    void watch(Follower& follower, bool out);
    Iterator remove(Iterator it);

    std::list<Follower> followers_;
    int epoll_fd_ = -1;
};

}  // namespace serve
