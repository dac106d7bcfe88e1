#include "exec/exec_command.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/program_launch.h"
#include "exec/server_link.h"
#include "exec/supervisor.h"
#include "exec/syscall_filter.h"
#include "exec/system_calls.h"
#include "wire/server_connection.h"

namespace exec {

namespace {

void say(const std::string& text) { std::fprintf(stderr, "mcp23016-bench exec: %s\n", text.c_str()); }

// Where device files start: the upper half of the program's descriptor numbers, at most 1024,
// out of the way of its own files, which take the lowest numbers free.
int first_device_descriptor() {
    // A soft limit of 256 gives 128, 1024 gives 512 and 65536 gives 1024. The floor of 3 keeps
    // device files off the standard streams even under a tiny limit.
    rlimit limit{};
    rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    rlim_t half = soft == RLIM_INFINITY ? 1024 : soft / 2;
    if (half > 1024) half = 1024;
    return half < 3 ? 3 : static_cast<int>(half);
}

}  // namespace

int run_exec(ExecOptions options) {
    std::string error;
    if (!user_notification_available(error)) {
        say(error);
        return exit_exec_failed;
    }
    if (options.socket.empty()) {
        char path[256];
        if (!wire::socket_path(path, sizeof path)) {
            say("the socket path in MCP23016_SOCKET is too long");
            return exit_exec_failed;
        }
        options.socket = path;
    }
    ServerLink server(options.socket);
    if (!server.connect(error)) {
        say(error);
        return exit_exec_failed;
    }

    Supervision supervision;
    supervision.server = &server;
    supervision.device_path = "/dev/i2c-" + options.bus;
    supervision.first_device_fd = first_device_descriptor();
    // Without its tree the bus is not in sysfs, and the device is served all the same.
    if (!supervision.sysfs.build(options.bus, error)) say(error);
    // Processes that the program leaves behind come to the supervisor, which serves them until
    // they end too.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    block_supervisor_signals();
    const Launch launch =
        launch_program(options.program, build_filter(static_cast<std::uint32_t>(supervision.first_device_fd)),
                       supervision.device_path + " from " + options.socket);
    if (launch.pid < 0) {
        const std::string& name = options.program[0];
        if (launch.served_elsewhere) {
            const char* outer = std::getenv(serves_variable);
            say(std::string("already under an exec that serves ") + (outer != nullptr ? outer : "another device") +
                "; an exec inside it runs its program there, so it takes the same --bus and --socket");
            return exit_exec_failed;
        }
        if (launch.filter_failed) {
            say("cannot put the seccomp filter on " + name + ": " + std::strerror(launch.error));
            return exit_exec_failed;
        }
        say("cannot run " + name + ": " + std::strerror(launch.error));
        return launch.error == ENOENT ? exit_not_found : exit_cannot_run;
    }
    supervision.listener = launch.listener;
    supervision.calls_kept = launch.calls_kept;
    return supervise(supervision, launch.pid);
}

}  // namespace exec
