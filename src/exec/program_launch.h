#pragma once

// Starts the program in a child process under the filter and brings the filter's listener
// back to the supervisor.

#include <linux/filter.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace exec {

struct Launch {
    pid_t pid = -1;
    // -1 when the program runs under the supervisor of an exec around this one.
    int listener = -1;
    // Whether a call the supervisor has taken stays its whatever signal the program gets.
    bool calls_kept = false;
    // When it failed: errno, and whether it was the filter (else the program's exec).
    int error = 0;
    bool filter_failed = false;
    // Under an exec around this one that serves another device or socket.
    bool served_elsewhere = false;
};

// What the program's environment says an exec serves ("/dev/i2c-1 from SOCKET"), for an
// exec inside it.
constexpr const char* serves_variable = "MCP23016_EXEC_SERVES";

// argv: the program and its arguments, looked up in PATH as a shell does; serves: what this
// exec serves, as serves_variable says it. Answers once the program runs, or failed to; a
// failed child has been reaped.
Launch launch_program(const std::vector<std::string>& argv, const std::vector<sock_filter>& filter,
                      const std::string& serves);

}  // namespace exec
