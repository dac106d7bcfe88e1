#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/board/board.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/output/output_files.h"
#include "bench/output/units.h"
#include "bench/output/whole_file.h"
#include "bench/scenario/scenario.h"
#include "serve/client_loop.h"
#include "serve/page.h"
#include "serve/page_address.h"
#include "serve/serve_commands.h"
#include "serve/served_board.h"
#include "serve/socket_listener.h"
#include "wire/server_connection.h"

namespace serve {

namespace {

struct ServeOptions {
    std::string board;
    std::string socket;
    std::string vcd;
    std::string popup;
    std::string bus_trace;
    std::string model;
    bool stepped = false;
    bool quiet = false;
    bool help = false;
    bool vcd_buses = false;
    bool http = false;
    PageAddress page;
    std::uint64_t vcd_limit = std::uint64_t{1} << 30;  // bytes; 0: none
    std::uint64_t log_limit = std::uint64_t{1} << 30;  // bytes; 0: none
};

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

bool parse(int argc, const char* const* argv, ServeOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--stepped") {
            options.stepped = true;
        } else if (arg == "--vcd-buses") {
            options.vcd_buses = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--vcd-limit" || arg == "--log-limit") {
            const std::string value = i + 1 < argc ? argv[++i] : "";
            if (!bench::parse_size(value, arg == "--vcd-limit" ? options.vcd_limit : options.log_limit)) {
                error = "option " + arg + " needs a size such as 1GiB, 500MB or 0 (no limit), found \"" + value + "\"";
                return false;
            }
        } else if (arg == "--http") {
            options.http = true;
            if (!parse_page_address(i + 1 < argc ? argv[++i] : "", options.page, error)) return false;
        } else if (arg == "--socket" || arg == "--vcd" || arg == "--popup" || arg == "--model" || arg == "--bus-trace") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "option " + arg + " needs a file name";
                return false;
            }
            std::string value = argv[++i];
            if (arg == "--socket") options.socket = value;
            else if (arg == "--vcd") options.vcd = value;
            else if (arg == "--popup") options.popup = value;
            else if (arg == "--bus-trace") options.bus_trace = value;
            else options.model = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (!options.board.empty()) {
            error = "one board file at a time (found " + options.board + " and " + arg + ")";
            return false;
        } else {
            options.board = arg;
        }
    }
    if (options.board.empty() && !options.help) {
        error = "no board file given";
        return false;
    }
    return true;
}

}  // namespace

int serve_main(const char* program, int argc, const char* const* argv, bench::McuMaker make_mcu) {
    ServeOptions options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        say(error);
        std::fputs(usage, stderr);
        return bench::exit_usage;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return bench::exit_passed;
    }
    std::string text;
    std::string reason;
    if (!bench::read_whole_file(options.board, text, reason)) {
        say("cannot read the board file " + options.board + ": " + reason);
        return bench::exit_usage;
    }
    bench::Scenario board;
    bench::ParseError parse_error;
    if (!bench::parse_scenario(text, options.board, board, parse_error)) {
        std::fputs((bench::describe(parse_error, options.board) + "\n").c_str(), stderr);
        return bench::exit_usage;
    }
    if (!check_board_steps(board, error)) {
        std::fputs((error + "\n").c_str(), stderr);
        return bench::exit_usage;
    }
    if (options.socket.empty()) {
        char path[256];
        if (!wire::socket_path(path, sizeof path)) {
            say("the socket path in MCP23016_SOCKET is too long");
            return bench::exit_usage;
        }
        options.socket = path;
    }
    bench::Output vcd{"waveform", options.vcd};
    bench::Output popup{"popup text", options.popup};
    bench::Output bus_trace{"bus trace", options.bus_trace};
    bench::Output* const outputs[] = {&vcd, &popup, &bus_trace};
    if (!bench::open_outputs(outputs, options.board, "board file", "nothing was served", error)) {
        say(error);
        return bench::exit_usage;
    }
    bench::ModelLibrary library;
    std::string model_path = options.model.empty() ? bench::default_model_path(program) : options.model;
    if (!bench::open_model_library(model_path, library, error)) {
        say(error);
        return bench::exit_model_problem;
    }

    // SIGINT and SIGTERM arrive through a descriptor the loop watches, never in the middle
    // of a transaction.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        say(std::string("no signal descriptor: ") + std::strerror(errno));
        bench::close_model_library(library);
        return bench::exit_usage;
    }

    // A line at a time: whoever follows the log (tail -f, a pipe) sees each as it is
    // written, and a server killed outright has lost none of it.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    bench::BenchLog log(stdout, options.quiet, false);
    log.set_limit(options.log_limit);
    // The page listens before the board is placed, so that a port in use stops the server
    // before it serves anything; its threads start with the stop signals blocked.
    std::unique_ptr<Page> page;
    if (options.http) {
        page = open_page(options.page, !options.stepped, log, error);
        if (page == nullptr) {
            say(error);
            ::close(signal_fd);
            bench::close_model_library(library);
            return bench::exit_usage;
        }
    }
    bench::BoardOptions run_options;
    run_options.vcd = vcd.file;
    run_options.vcd_buses = options.vcd_buses;
    run_options.vcd_limit = options.vcd_limit;
    run_options.popup = popup.file;
    run_options.bus_trace = page != nullptr ? page->bus_trace(bus_trace.file) : bus_trace.file;
    run_options.make_mcu = make_mcu;
    int status = bench::exit_passed;
    int vcd_error = 0;
    int popup_error = 0;
    int bus_trace_error = 0;
    {
        ServedBoard served(board, library, log, run_options, !options.stepped);
        if (served.open(status)) {
            SocketFile socket_file;
            int listener = open_listener(options.socket, socket_file, error);
            if (listener < 0) {
                say(error);
                status = bench::exit_usage;
                served.close();
            } else {
                const std::size_t mcus = board.mcus.size();
                log.plain("serving " + std::to_string(board.chips.size()) + (board.chips.size() == 1 ? " chip" : " chips") +
                          (mcus == 0 ? "" : " and " + std::to_string(mcus) + (mcus == 1 ? " MCU" : " MCUs")) + " at " +
                          options.socket + (options.stepped ? " (stepped time)" : " (wall-clock time)"));
                std::fflush(stdout);
                serve_clients(listener, signal_fd, served, log, !options.stepped, page.get());
                if (page != nullptr) page->stop();
                close_listener(listener, options.socket, socket_file);
                status = served.close();
            }
        }
        vcd_error = served.vcd_write_error();
        popup_error = served.popup_write_error();
        bus_trace_error = served.bus_trace_write_error();
    }
    ::close(signal_fd);
    bench::close_model_library(library);

    // Every output reached its file, or the server says which did not and why.
    const auto finish = [&status](const char* what, const std::string& name, std::FILE* file, int failure) {
        const int error = bench::finish_output(file, failure);
        if (error == 0) return;
        say(bench::output_failure(what, name, error));
        status = bench::exit_output_failed;
    };
    if (vcd.file != nullptr) finish(vcd.what, vcd.name, vcd.file, vcd_error);
    if (popup.file != nullptr) finish(popup.what, popup.name, popup.file, popup_error);
    if (bus_trace.file != nullptr) finish(bus_trace.what, bus_trace.name, bus_trace.file, bus_trace_error);
    finish("log to", "standard output", stdout, log.write_error());
    return status;
}

}  // namespace serve
