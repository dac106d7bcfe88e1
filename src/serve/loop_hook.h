#pragma once

#include <cstdint>

#include "serve/served_board.h"

namespace serve {

// Something besides the socket's clients that the served board's loop looks after on its own
// thread: requests that wait for the board, and a look at the board now and then. The loop
// watches wake_fd beside its clients and calls look after every wake.
class LoopHook {
public:
    virtual ~LoopHook() = default;

    // Readable when requests wait for the board.
    virtual int wake_fd() const = 0;
    // Runs every request that waits, on the board, one after the other.
    virtual void take_requests(ServedBoard& board) = 0;
    // After every wake of the loop, at now_ns of the monotonic clock: the monotonic
    // nanosecond at which the hook next wants to look at the board, or -1 for none until
    // something wakes the loop. In wall-clock mode the loop brings the board up to the clock
    // before a look that falls due.
    virtual std::int64_t look(ServedBoard& board, std::int64_t now_ns) = 0;

protected:
    LoopHook() = default;
};

}  // namespace serve
