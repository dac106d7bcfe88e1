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
    int listener = -1;
    // When it failed: errno, and whether it was the filter (else the program's exec).
    int error = 0;
    bool filter_failed = false;
};

// argv: the program and its arguments, looked up in PATH as a shell does. Answers once the
// program runs, or failed to; a failed child has been reaped.
Launch launch_program(const std::vector<std::string>& argv, const std::vector<sock_filter>& filter);

}  // namespace exec
