// mcp23016-bench: a standalone host that runs scenario files against the chip model.
#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bench/bench_log.h"
#include "bench/command_line.h"
#include "bench/model_library.h"
#include "bench/scenario.h"
#include "bench/scenario_runner.h"
#include "bench/whole_file.h"
#ifndef _WIN32
#include "serve/serve_commands.h"
#endif

namespace {

bool is_terminal(std::FILE* file) {
#ifdef _WIN32
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

void say(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

// Opens an output file named on the command line, in binary mode; no name, no file.
bool open_output(const std::string& path, const char* what, bench::File& file) {
    if (path.empty()) return true;
    file.reset(std::fopen(path.c_str(), "wb"));
    if (!file) say("mcp23016-bench: cannot write the " + std::string(what) + " " + path);
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // '\n' stays '\n': the outputs are the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifndef _WIN32
    if (argc > 1 && std::string(argv[1]) == "serve") return serve::serve_main(argv[0], argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "ctl") return serve::ctl_main(argc - 1, argv + 1);
#endif
    bench::Options options;
    std::string error;
    if (!bench::parse_command_line(argc, argv, options, error)) {
        say("mcp23016-bench: " + error + " (see --help)");
        return bench::exit_usage;
    }
    if (options.help) {
        std::fputs(bench::help_text().c_str(), stdout);
        return bench::exit_passed;
    }
    if (options.version) {
        std::puts(bench::bench_version());
        return bench::exit_passed;
    }

    std::string text;
    if (!bench::read_whole_file(options.scenario, text)) {
        say("mcp23016-bench: cannot read the scenario " + options.scenario);
        return bench::exit_usage;
    }
    bench::Scenario scenario;
    bench::ParseError parse_error;
    if (!bench::parse_scenario(text, options.scenario, scenario, parse_error)) {
        say(bench::describe(parse_error, options.scenario));
        return bench::exit_usage;
    }

    bench::File vcd;
    bench::File bus_trace;
    if (!open_output(options.vcd, "waveform", vcd) || !open_output(options.bus_trace, "bus trace", bus_trace)) {
        return bench::exit_usage;
    }
    bench::File popup;
    bool popup_terminal = false;
    if (options.popup == "-") {
        popup.reset(stdout);
        popup_terminal = is_terminal(stdout);
    } else if (!options.popup.empty()) {
        popup.reset(std::fopen(options.popup.c_str(), "wb"));
        if (!popup) {
            say("mcp23016-bench: cannot write the popup text " + options.popup);
            return bench::exit_usage;
        }
        popup_terminal = is_terminal(popup.get());
    }

    bench::ModelLibrary library;
    std::string model_path = options.model.empty() ? bench::default_model_path(argv[0]) : options.model;
    if (!bench::open_model_library(model_path, library, error)) {
        say("mcp23016-bench: " + error);
        return bench::exit_model_problem;
    }

    bool terminal = is_terminal(stdout);
    bench::BenchLog log(stdout, options.quiet, terminal);
    bench::RunOptions run_options;
    run_options.continue_on_break = options.continue_on_break;
    run_options.vcd = vcd.get();
    run_options.vcd_buses = options.vcd_buses;
    run_options.bus_trace = bus_trace.get();
    run_options.popup = popup.get();
    run_options.popup_colours = popup_terminal;
    run_options.log_colours = terminal;
    int status = bench::exit_passed;
    {
        bench::ScenarioRunner runner(scenario, library, log, run_options);
        status = runner.run();
    }
    std::fflush(stdout);
    bench::close_model_library(library);
    return status;
}
