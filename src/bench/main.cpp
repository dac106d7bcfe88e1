// mcp23016-bench: a standalone host that runs scenario files against the chip model.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bench/board/interrupt.h"
#include "bench/circuit/model_library.h"
#include "bench/command_line.h"
#include "bench/output/bench_log.h"
#include "bench/output/output_files.h"
#include "bench/output/text_format.h"
#include "bench/output/whole_file.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"
#ifndef _WIN32
#include "exec/exec_command.h"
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

// Written whole, NUL bytes and all, so that no message is cut short.
void say(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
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
    if (argc > 1 && std::string(argv[1]) == "exec") return exec::exec_main(argc - 1, argv + 1);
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
    bench::catch_interrupts(bench::exit_interrupted);

    std::string text;
    std::string reason;
    if (!bench::read_whole_file(options.scenario, text, reason)) {
        say("mcp23016-bench: cannot read the scenario " + options.scenario + ": " + reason);
        return bench::exit_usage;
    }
    bench::Scenario scenario;
    bench::ParseError parse_error;
    if (!bench::check_scenario(text, options.scenario, scenario, parse_error)) {
        say(bench::describe(parse_error, options.scenario));
        return bench::exit_usage;
    }

    // A signal while a long file was being checked: nothing has started yet.
    if (*bench::interrupt_flag() != 0) {
        say(std::string("mcp23016-bench: interrupted by ") + bench::signal_name(*bench::interrupt_flag()) +
            " before the run started");
        return bench::exit_interrupted;
    }

    bench::Output vcd{"waveform", options.vcd};
    bench::Output bus_trace{"bus trace", options.bus_trace};
    bench::Output popup{"popup text", options.popup == "-" ? std::string() : options.popup};
    bench::Output* const outputs[] = {&vcd, &bus_trace, &popup};
    std::string problem;
    if (!bench::open_outputs(outputs, options.scenario, "scenario", "nothing was run", problem)) {
        say("mcp23016-bench: " + problem);
        return bench::exit_usage;
    }
    bool popup_terminal = false;
    if (options.popup == "-") {
        popup.file = stdout;
        popup_terminal = is_terminal(stdout);
    } else if (popup.file != nullptr) {
        popup_terminal = is_terminal(popup.file);
    }

    bench::ModelLibrary library;
    std::string model_path = options.model.empty() ? bench::default_model_path(argv[0]) : options.model;
    if (!bench::open_model_library(model_path, library, error)) {
        say("mcp23016-bench: " + error);
        return bench::exit_model_problem;
    }

    bool terminal = is_terminal(stdout);
    bench::BenchLog log(stdout, options.quiet, terminal);
    bench::StepReader reader(text, scenario);
    bench::RunOptions run_options;
    run_options.continue_on_break = options.continue_on_break;
    run_options.vcd = vcd.file;
    run_options.vcd_buses = options.vcd_buses;
    run_options.bus_trace = bus_trace.file;
    run_options.popup = popup.file;
    run_options.popup_colours = popup_terminal;
    run_options.log_colours = terminal;
    run_options.vcd_limit = options.vcd_limit;
    run_options.interrupt = bench::interrupt_flag();
    run_options.reader = &reader;
    int status = bench::exit_passed;
    int vcd_error = 0;
    int bus_trace_error = 0;
    int popup_error = 0;
    {
        bench::ScenarioRunner runner(scenario, library, log, run_options);
        status = runner.run();
        popup_error = runner.popup_write_error();
        vcd_error = runner.vcd_write_error();
        bus_trace_error = runner.bus_trace_write_error();
    }
    bench::close_model_library(library);

    // Every output reached its file, or the run reports which did not and why.
    bool outputs_ok = true;
    const auto report = [&](const char* what, const std::string& name, int failure) {
        if (failure == 0) return;
        say("mcp23016-bench: " + bench::output_failure(what, name, failure));
        outputs_ok = false;
    };
    if (vcd.file != nullptr) report(vcd.what, vcd.name, bench::finish_output(vcd.file, vcd_error));
    if (bus_trace.file != nullptr) report(bus_trace.what, bus_trace.name, bench::finish_output(bus_trace.file, bus_trace_error));
    if (popup.file != nullptr && popup.file != stdout) {
        report(popup.what, popup.name, bench::finish_output(popup.file, popup_error));
    }
    report("log to", "standard output",
           bench::finish_output(stdout, popup.file == stdout ? (popup_error != 0 ? popup_error : log.write_error())
                                                             : log.write_error()));
    return outputs_ok ? status : bench::exit_output_failed;
}
