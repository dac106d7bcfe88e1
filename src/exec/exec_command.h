#pragma once

namespace exec {

// The statuses of mcp23016-bench exec's own failures, as env(1) and timeout(1) give them, out
// of the way of the program's status, which is passed on.
constexpr int exit_exec_failed = 125;   // a usage mistake, no server, no seccomp user notification
constexpr int exit_cannot_run = 126;    // the program is there but cannot be run
constexpr int exit_not_found = 127;     // no such program

// mcp23016-bench exec [--socket PATH] [--bus N] [--] PROGRAM [ARGS...]
int exec_main(int argc, const char* const* argv);

}  // namespace exec
