/*
 * Turns the command line of the serve subcommand into a serve::ServeOptions and hands it to
 * serve::serve_board, whose result becomes the exit status. parse fills the options in one pass
 * over the arguments; on a mistake it leaves a message, which serve_main prints with the usage
 * text on standard error. Help goes to standard output instead, and neither case reaches the
 * server.
 */
#include <cstdio>
#include <string>

#include "app/subcommands.h"
#include "bench/board/exit_status.h"
#include "bench/output/units.h"
#include "serve/page_address.h"
#include "serve/serve_commands.h"

namespace app {

namespace {

// parse sets only what the command line names, so the defaults told here must be kept in step with
// those ServeOptions starts with.
const char* const usage =
    "usage: mcp23016-bench serve BOARD.scn [--socket PATH] [--stepped] [--vcd FILE] [--vcd-buses]\n"
    "                                      [--vcd-limit SIZE] [--bus-trace FILE] [--popup FILE]\n"
    "                                      [--model LIBRARY] [--quiet] [--log-limit SIZE]\n"
    "                                      [--http [ADDRESS:]PORT]\n"
    "\n"
    "Places the chips and MCUs of BOARD.scn (chip, mcu and wire lines, set, i2c speed and note\n"
    "steps) and serves them on a Unix-domain socket until SIGINT, SIGTERM or a client's quit;\n"
    "then writes the outputs as the end of a run does. Programs reach the chips as /dev/i2c-1\n"
    "with LD_PRELOAD set to the preload library libmcp23016-i2cdev.so (next to the bench, or in\n"
    "lib/mcp23016/ beside an installed bench's folder: mcp23016-bench --version names it), or\n"
    "under mcp23016-bench exec; mcp23016-bench ctl runs a step on the board, and ctl follow\n"
    "prints its log as it comes. Firmware runs with the board's time.\n"
    "\n"
    "  --socket PATH   the socket (default: $MCP23016_SOCKET, else\n"
    "                  $XDG_RUNTIME_DIR/mcp23016-bench/socket, else /tmp/mcp23016-bench-UID/socket)\n"
    "  --stepped       time moves only with each transaction and ctl wait (default: wall clock)\n"
    "  --vcd FILE      the waveform (pins, SCL and SDA); --vcd-buses adds the 8-bit buses\n"
    "  --vcd-limit SIZE  the waveform's largest size (default 1GiB; 0 for none), as for a run\n"
    "  --bus-trace FILE  every transaction, the clients' and the MCUs', as sigrok names its events\n"
    "  --popup FILE    the popups at the end; --model LIBRARY the model library\n"
    "  --quiet         log only failures and warnings\n"
    "  --log-limit SIZE  the log's largest size (default 1GiB; 0 for none); past it the log ends\n"
    "                  with a warning and the server goes on\n"
    "  --http [ADDRESS:]PORT  a page of the board for a web browser (127.0.0.1 unless an\n"
    "                  address is named; port 0: one the system picks)\n";

void say(const std::string& text) { std::fputs(("mcp23016-bench serve: " + text + "\n").c_str(), stderr); }

// False with a message on a mistake; help set on --help.
bool parse(int argc, const char* const* argv, serve::ServeOptions& options, bool& help, std::string& error) {
    // Starts at 1 because argv[0] is the subcommand's name. Options and the board file may come in
    // any order, and a repeated file option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // The loop goes on after help, so a mistake later in the line still wins: "--help
            // --bogus" ends as a usage error.
            help = true;
        } else if (arg == "--stepped") {
            options.stepped = true;
        } else if (arg == "--vcd-buses") {
            options.vcd_buses = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--vcd-limit" || arg == "--log-limit") {
            // A missing value becomes empty text, which keeps the last argument from reading past
            // argv. The next argument is consumed whatever it looks like: "--vcd-limit --quiet"
            // hands "--quiet" to parse_size.
            const std::string value = i + 1 < argc ? argv[++i] : "";
            if (!bench::parse_size(value, arg == "--vcd-limit" ? options.vcd_limit : options.log_limit)) {
                error = "option " + arg + " needs a size such as 1GiB, 500MB or 0 (no limit), found \"" + value + "\"";
                return false;
            }
        } else if (arg == "--http") {
            options.http = true;
            // The error text comes from parse_page_address here, not from this loop.
            if (!serve::parse_page_address(i + 1 < argc ? argv[++i] : "", options.page, error)) return false;
        } else if (arg == "--socket" || arg == "--vcd" || arg == "--popup" || arg == "--model" || arg == "--bus-trace") {
            // The bounds test must come first, as the second test reads the next argument. An
            // empty name is refused like a missing one.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "option " + arg + " needs a file name";
                return false;
            }
            std::string value = argv[++i];
            // The last else stands for --model, so a name added to the condition above needs its
            // own branch here.
            if (arg == "--socket") options.socket = value;
            else if (arg == "--vcd") options.vcd = value;
            else if (arg == "--popup") options.popup = value;
            else if (arg == "--bus-trace") options.bus_trace = value;
            else options.model = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and is taken as the board file.
            error = "unknown option " + arg;
            return false;
        } else if (!options.board.empty()) {
            error = "one board file at a time (found " + options.board + " and " + arg + ")";
            return false;
        } else {
            options.board = arg;
        }
    }
    // Also catches a board given as an empty argument, which leaves the name empty. Help needs no
    // board.
    if (options.board.empty() && !help) {
        error = "no board file given";
        return false;
    }
    return true;
}

}  // namespace

int serve_main(const char* program, int argc, const char* const* argv, bench::McuMaker make_mcu) {
    serve::ServeOptions options;
    bool help = false;
    std::string error;
    if (!parse(argc, argv, options, help, error)) {
        say(error);
        std::fputs(usage, stderr);
        return bench::exit_usage;
    }
    if (help) {
        std::fputs(usage, stdout);
        return bench::exit_passed;
    }
    return serve::serve_board(program, options, make_mcu);
}

}  // namespace app
