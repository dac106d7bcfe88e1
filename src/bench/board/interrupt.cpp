#include "bench/board/interrupt.h"

#include <cstdlib>

namespace bench {

namespace {

volatile std::sig_atomic_t signal_seen = 0;
volatile std::sig_atomic_t second_signal_status = 1;

extern "C" void on_interrupt(int number) {
    if (signal_seen != 0) std::_Exit(second_signal_status);
    signal_seen = number;
#ifdef _WIN32
    // The C library of Windows puts the default back before each call.
    std::signal(number, on_interrupt);
#endif
}

}  // namespace

void catch_interrupts(int exit_status) {
    second_signal_status = exit_status;
#ifdef _WIN32
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#else
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // A write that a signal interrupts goes on; it does not fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

const volatile std::sig_atomic_t* interrupt_flag() { return &signal_seen; }

const char* signal_name(int number) {
    if (number == SIGINT) return "SIGINT";
    if (number == SIGTERM) return "SIGTERM";
    return "a signal";
}

}  // namespace bench
