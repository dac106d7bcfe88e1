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

const char* const usage =
    "usage: mcp23016-bench exec [--socket PATH] [--bus N] [--] PROGRAM [ARGS...]\n"
    "\n"
    "Runs PROGRAM with the board that mcp23016-bench serve serves as /dev/i2c-N, whatever\n"
    "makes its system calls: Go, statically linked programs, raw syscall(); its child\n"
    "processes too. Its other files and sockets run at their normal speed.\n"
    "\n"
    "  --socket PATH   the server's socket (default: as serve's)\n"
    "  --bus N         the bus number: /dev/i2c-N (default: $MCP23016_I2C_BUS, else 1)\n"
    "\n"
    "exit status: the program's (128 + N when signal N ended it); 125 a usage mistake, no\n"
    "server, or no seccomp user notification in this kernel; 126 the program cannot be run;\n"
    "127 no such program.\n";

bool is_bus_number(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

struct Arguments {
    std::string socket;
    std::string bus;
    std::vector<std::string> program;
    bool help = false;
};

bool parse(int argc, const char* const* argv, Arguments& out, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            return true;
        }
        if (arg == "--socket" || arg == "--bus") {
            if (i + 1 >= argc) {
                error = "option " + arg + (arg == "--bus" ? " needs a number" : " needs a path");
                return false;
            }
            (arg == "--bus" ? out.bus : out.socket) = argv[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        }
        break;
    }
    for (; i < argc; ++i) out.program.emplace_back(argv[i]);
    if (out.program.empty()) {
        error = "no program given; usage: mcp23016-bench exec [--socket PATH] [--bus N] -- PROGRAM [ARGS...]";
        return false;
    }
    if (out.bus.empty()) {
        const char* bus = std::getenv("MCP23016_I2C_BUS");
        out.bus = bus != nullptr && bus[0] != '\0' ? bus : "1";
    }
    if (!is_bus_number(out.bus)) {
        error = "the bus number '" + out.bus + "' is not a number such as 1";
        return false;
    }
    return true;
}

// Where device files start: the upper half of the program's descriptor numbers, at most 1024,
// out of the way of its own files, which take the lowest numbers free.
int first_device_descriptor() {
    rlimit limit{};
    rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    rlim_t half = soft == RLIM_INFINITY ? 1024 : soft / 2;
    if (half > 1024) half = 1024;
    return half < 3 ? 3 : static_cast<int>(half);
}

}  // namespace

int exec_main(int argc, const char* const* argv) {
    Arguments arguments;
    std::string error;
    if (!parse(argc, argv, arguments, error)) {
        say(error + " (see --help)");
        return exit_exec_failed;
    }
    if (arguments.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!user_notification_available(error)) {
        say(error);
        return exit_exec_failed;
    }
    if (arguments.socket.empty()) {
        char path[256];
        if (!wire::socket_path(path, sizeof path)) {
            say("the socket path in MCP23016_SOCKET is too long");
            return exit_exec_failed;
        }
        arguments.socket = path;
    }
    ServerLink server(arguments.socket);
    if (!server.connect(error)) {
        say(error);
        return exit_exec_failed;
    }

    Supervision supervision;
    supervision.server = &server;
    supervision.device_path = "/dev/i2c-" + arguments.bus;
    supervision.first_device_fd = first_device_descriptor();
    // Processes that the program leaves behind come to the supervisor, which serves them until
    // they end too.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    block_supervisor_signals();
    const Launch launch =
        launch_program(arguments.program, build_filter(static_cast<std::uint32_t>(supervision.first_device_fd)),
                       supervision.device_path + " from " + arguments.socket);
    if (launch.pid < 0) {
        const std::string& name = arguments.program[0];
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
    return supervise(supervision, launch.pid);
}

}  // namespace exec
