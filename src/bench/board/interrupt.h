#pragma once

#include <csignal>

namespace bench {

// Ctrl-C (SIGINT) and SIGTERM: the first asks the run to stop at the instant it is at, which
// the board sees in the flag; a second ends the program at once with exit_status.
void catch_interrupts(int exit_status);

// The signal that asked the run to stop, or 0.
const volatile std::sig_atomic_t* interrupt_flag();

// "SIGINT", "SIGTERM", or "a signal".
const char* signal_name(int number);

}  // namespace bench
