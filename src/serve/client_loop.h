#pragma once

#include "bench/output/bench_log.h"
#include "serve/loop_hook.h"
#include "serve/served_board.h"

namespace serve {

// Serves the clients of listener until signal_fd (a signalfd) becomes readable or a client
// asks to quit: one request at a time, each whole, in the order they arrive. In wall-clock
// mode simulated time follows the monotonic clock from the call on: a reply goes out once
// the clock has reached the end of its bus time, and the server sleeps until a request or a
// held reply is due, bringing the board up to the clock when it wakes and at least once a
// second. A hook, if any, is looked after on the same thread (see LoopHook).
void serve_clients(int listener, int signal_fd, ServedBoard& board, bench::BenchLog& log, bool wall_clock,
                   LoopHook* hook = nullptr);

}  // namespace serve
