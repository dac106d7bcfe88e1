#pragma once

#include <string>
#include <vector>

namespace exec {

// The statuses of mcp23016-bench exec's own failures, as env(1) and timeout(1) give them, out
// of the way of the program's status, which is passed on.
constexpr int exit_exec_failed = 125;   // a usage mistake, no server, no seccomp user notification
constexpr int exit_cannot_run = 126;    // the program is there but cannot be run
constexpr int exit_not_found = 127;     // no such program

// What mcp23016-bench exec is asked to run (src/app/exec_options.cpp reads its command line).
struct ExecOptions {
    std::string socket;  // empty: wire::socket_path's
    std::string bus;  // the N of /dev/i2c-N, digits only
    std::vector<std::string> program;  // the program and its arguments, at least the program
};

// Runs the program under the seccomp filter and serves its /dev/i2c-N until it and what it
// leaves behind end: the program's status, or one of exec's own.
int run_exec(ExecOptions options);

}  // namespace exec
