#pragma once

#include <csignal>
#include <string>

namespace bench {

// Ctrl-C (SIGINT) and SIGTERM: the first asks the run to stop at the instant it is at, which
// the board sees in the flag; a second ends the program at once with exit_status.
void catch_interrupts(int exit_status);

// While one lives, the first SIGINT or SIGTERM ends the program at once too, with the same
// status, after "mcp23016-bench: interrupted by SIGTERM" and text on standard error: an
// open() that waits (a FIFO without its other end) goes on waiting after the handler, so
// the flag would never be looked at.
class EndAtOnce {
public:
    explicit EndAtOnce(std::string text);
    ~EndAtOnce();
    EndAtOnce(const EndAtOnce&) = delete;
    EndAtOnce& operator=(const EndAtOnce&) = delete;

private:
    std::string text_;
};

// The signal that asked the run to stop, or 0.
const volatile std::sig_atomic_t* interrupt_flag();

// "SIGINT", "SIGTERM", or "a signal".
const char* signal_name(int number);

}  // namespace bench
