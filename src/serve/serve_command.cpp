/*
 * Runs the serve command from its options to its exit status. It reads and checks the board file,
 * opens the outputs and the model library, turns the stop signals into a descriptor and opens the
 * page if one is asked for; a failure in any of these returns early with a message on standard
 * error. Then it opens the board and its socket and stays in serve_clients until that returns.
 * What was opened is taken down in a fixed order, with the output files last, because their write
 * errors can still change the exit status.
 */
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
#include "bench/output/whole_file.h"
#include "bench/scenario/scenario.h"
#include "serve/client_loop.h"
#include "serve/page.h"
#include "serve/serve_commands.h"
#include "serve/served_board.h"
#include "serve/socket_listener.h"
#include "wire/server_connection.h"

namespace serve {

namespace {

void say(const std::string& text) { std::fputs(("mcp23016-bench serve: " + text + "\n").c_str(), stderr); }

}  // namespace

int serve_board(const char* program, ServeOptions options, bench::McuMaker make_mcu) {
    std::string error;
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
        // options is this function's own copy, so the path found here can be stored in it and used
        // below to open, announce and close the listener.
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
    // Blocking comes before anything waits on the descriptor: a signal that is not blocked takes
    // its default action, which ends the process, instead of staying pending until it is read.
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        say(std::string("no signal descriptor: ") + std::strerror(errno));
        // Nothing closes the library by itself, so each early return after it was opened has to,
        // and once signal_fd exists that must be closed as well.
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
    // With a page, the board writes its trace to the page's stream, which passes it on to the
    // file. The file may be null, and then the page alone takes the trace.
    run_options.bus_trace = page != nullptr ? page->bus_trace(bus_trace.file) : bus_trace.file;
    run_options.make_mcu = make_mcu;
    int status = bench::exit_passed;
    int vcd_error = 0;
    int popup_error = 0;
    int bus_trace_error = 0;
    {
        // The enclosing block ends the board's life before the library it refers to is closed and
        // before the files it writes to are finished.
        ServedBoard served(board, library, log, run_options, !options.stepped);
        // When open fails, serving is skipped, but the error codes are still collected and the
        // outputs still finished below.
        if (served.open(status)) {
            SocketFile socket_file;
            int listener = open_listener(options.socket, socket_file, error);
            if (listener < 0) {
                say(error);
                status = bench::exit_usage;
                // The result of close is dropped here, so that the status goes on telling of the
                // listener's failure.
                served.close();
            } else {
                const std::size_t mcus = board.mcus.size();
                log.plain("serving " + std::to_string(board.chips.size()) + (board.chips.size() == 1 ? " chip" : " chips") +
                          (mcus == 0 ? "" : " and " + std::to_string(mcus) + (mcus == 1 ? " MCU" : " MCUs")) + " at " +
                          options.socket + (options.stepped ? " (stepped time)" : " (wall-clock time)"));
                std::fflush(stdout);
                serve_clients(listener, signal_fd, served, log, !options.stepped, page.get());
                // No loop answers the page's requests once serve_clients has returned, so the page
                // is stopped first, while the board its requests were meant for is still open.
                if (page != nullptr) page->stop();
                close_listener(listener, options.socket, socket_file);
                status = served.close();
            }
        }
        // The write errors are read after the board was closed but before it is destroyed; finish
        // needs them further down, when it is gone.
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
        // An output failure replaces whatever status the run ended with, even a pass. Each output
        // that failed gets its own message, as the calls below do not stop at the first.
        status = bench::exit_output_failed;
    };
    // A null file means that this output was not opened, so there is nothing to finish or report.
    if (vcd.file != nullptr) finish(vcd.what, vcd.name, vcd.file, vcd_error);
    if (popup.file != nullptr) finish(popup.what, popup.name, popup.file, popup_error);
    if (bus_trace.file != nullptr) finish(bus_trace.what, bus_trace.name, bus_trace.file, bus_trace_error);
    // The log has no null test, as it goes to standard output on every run. Its failure too has to
    // reach status before the return.
    finish("log to", "standard output", stdout, log.write_error());
    return status;
}

}  // namespace serve
