/*
 * Separates the exec subcommand's own options from the program to run, then hands both to
 * exec::run_exec, whose result is the exit status. parse does the reading and settles the bus
 * number; exec_main turns its outcome into a message, the help text or the run.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/subcommands.h"
#include "exec/exec_command.h"

namespace app {

namespace {

// The text is an argument and not the format, so a percent sign in a user's word is printed as it
// stands.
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

// Digits only, so no sign, space or "0x". Nine digits at most keep the number at 999999999 or
// below, which fits in a 32-bit int.
bool is_bus_number(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// False with a message on a mistake; help set, and nothing else read, on --help.
bool parse(int argc, const char* const* argv, exec::ExecOptions& out, bool& help, std::string& error) {
    // Declared outside the loop because the second loop goes on from where the options ended.
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // Dropped itself; what follows is the program, even if its name starts with a dash.
        if (arg == "--") {
            ++i;
            break;
        }
        // Returns before the check for a program, so --help works alone.
        if (arg == "--help" || arg == "-h") {
            help = true;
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
        // The first plain word is the program, and later options are its own: in "ls --help" the
        // --help goes to ls.
        break;
    }
    for (; i < argc; ++i) out.program.emplace_back(argv[i]);
    if (out.program.empty()) {
        error = "no program given; usage: mcp23016-bench exec [--socket PATH] [--bus N] -- PROGRAM [ARGS...]";
        return false;
    }
    // The option wins over the environment, and the environment over "1". An empty variable counts
    // as unset.
    if (out.bus.empty()) {
        const char* bus = std::getenv("MCP23016_I2C_BUS");
        out.bus = bus != nullptr && bus[0] != '\0' ? bus : "1";
    }
    // Checked after the fallback, so a bad value from the environment is refused like one from
    // --bus.
    if (!is_bus_number(out.bus)) {
        error = "the bus number '" + out.bus + "' is not a number such as 1";
        return false;
    }
    return true;
}

}  // namespace

// argv[0] is the word "exec" here, as main shifts the arguments by one. On a mistake no program is
// started.
int exec_main(int argc, const char* const* argv) {
    exec::ExecOptions options;
    bool help = false;
    std::string error;
    if (!parse(argc, argv, options, help, error)) {
        say(error + " (see --help)");
        return exec::exit_exec_failed;
    }
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    return exec::run_exec(options);
}

}  // namespace app
