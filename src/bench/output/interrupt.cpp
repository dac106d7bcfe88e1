#include "bench/output/interrupt.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {

namespace {

volatile std::sig_atomic_t signal_seen = 0;
volatile std::sig_atomic_t second_signal_status = 1;
// An EndAtOnce's text while one lives.
std::atomic<const char*> at_once_text{nullptr};

const char* name_of(int number) {
    if (number == SIGINT) return "SIGINT";
    if (number == SIGTERM) return "SIGTERM";
    return "a signal";
}

// Written with the system call alone: the handler may have stopped the C library anywhere.
void say_at_once(const char* text) {
#ifdef _WIN32
    _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
    const ssize_t written = ::write(2, text, std::strlen(text));
    static_cast<void>(written);
#endif
}

extern "C" void on_interrupt(int number) {
    if (signal_seen != 0) std::_Exit(second_signal_status);
    if (const char* text = at_once_text.load()) {
        say_at_once("mcp23016-bench: interrupted by ");
        say_at_once(name_of(number));
        say_at_once(text);
        say_at_once("\n");
        std::_Exit(second_signal_status);
    }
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

EndAtOnce::EndAtOnce(std::string text) : text_(std::move(text)) { at_once_text.store(text_.c_str()); }

EndAtOnce::~EndAtOnce() { at_once_text.store(nullptr); }

const char* signal_name(int number) { return name_of(number); }

}  // namespace bench
