#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/board/exit_status.h"
#include "i2cdev/server_connection.h"
#include "i2cdev/wire_protocol.h"
#include "serve/serve_commands.h"

namespace serve {

namespace {

void say(const std::string& text) { std::fputs(("mcp23016-bench ctl: " + text + "\n").c_str(), stderr); }

const char* const usage =
    "usage: mcp23016-bench ctl [--socket PATH] STEP\n"
    "\n"
    "Runs one step on the board that mcp23016-bench serve serves: set, expect (every kind,\n"
    "expect register included), wait (up to 60s), popup, note, or quit; the words are joined\n"
    "into the step as a scenario line holds it. Prints what the step logged.\n"
    "\n"
    "  --socket PATH   the server's socket (default: as serve's)\n"
    "\n"
    "exit status: 0 done; 1 an expectation failed; 2 the step was refused or no server answered.\n";

}  // namespace

int ctl_main(int argc, const char* const* argv) {
    std::string socket;
    std::string step;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (step.empty() && (arg == "--help" || arg == "-h")) {
            std::fputs(usage, stdout);
            return bench::exit_passed;
        }
        if (step.empty() && arg == "--socket") {
            if (i + 1 >= argc) {
                say("option --socket needs a path");
                return bench::exit_usage;
            }
            socket = argv[++i];
            continue;
        }
        if (!step.empty()) step += ' ';
        step += arg;
    }
    if (step.empty()) {
        say("no step given; usage: mcp23016-bench ctl [--socket PATH] STEP, such as: ctl set GP0.0 low");
        return bench::exit_usage;
    }
    char path[256];
    if (socket.empty()) {
        if (!wire::socket_path(path, sizeof path)) {
            say("the socket path in MCP23016_SOCKET is too long");
            return bench::exit_usage;
        }
        socket = path;
    }
    char reason[400];
    int fd = wire::connect_server(socket.c_str(), true, reason, sizeof reason);
    if (fd < 0) {
        say(reason);
        return bench::exit_usage;
    }
    std::string body(1, static_cast<char>(wire::kind_step));
    body += step;
    static std::uint8_t reply[wire::max_body];
    std::size_t reply_size = 0;
    bool ok = wire::exchange(fd, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), reply, sizeof reply,
                             reply_size) &&
              reply_size >= 1;
    wire::close_raw(fd);
    if (!ok) {
        say(errno == EMSGSIZE ? "the step is too long" : "the server closed the connection");
        return bench::exit_usage;
    }
    std::string text(reinterpret_cast<const char*>(reply + 1), reply_size - 1);
    switch (reply[0]) {
        case wire::status_ok:
            std::fputs(text.c_str(), stdout);
            return bench::exit_passed;
        case wire::status_expect_failed:
            std::fputs(text.c_str(), stdout);
            return bench::exit_failed;
        default:
            say("the server refused the step: " + text);
            return bench::exit_usage;
    }
}

}  // namespace serve
