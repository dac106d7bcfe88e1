// mcp23016-bench: a standalone host that runs scenario files against the chip model.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
#include "bench/output/junit_report.h"
#include "bench/output/output_files.h"
#include "bench/output/text_format.h"
#include "bench/output/whole_file.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"
#include "bench/version_text.h"
#ifndef _WIN32
#include "exec/exec_command.h"
#include "serve/serve_commands.h"
#endif
#ifdef MCP23016_WITH_MCU
#include "mcu/avr_mcu.h"
#endif

namespace {

// Looks at the descriptor under the stream, so output redirected to a file or a pipe counts as no
// terminal. The answers end up as BenchLog's terminal flag and the runner's two colour settings.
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

// Reads, checks and runs one scenario file on a fresh board: its exit status, with the run's
// checks and how it ended in record. A file that cannot be read or checked is said on
// standard error and recorded as never run.
int run_file(const std::string& file, const bench::ModelLibrary& library, const bench::Options& options, bool terminal,
             std::FILE* vcd, std::FILE* bus_trace, std::FILE* popup, bool popup_terminal, bench::RunRecord& record,
             int& vcd_error, int& bus_trace_error, int& popup_error, int& log_error) {
    // Puts one message both on standard error and in the record, and hands the status back so that
    // an early exit is one return statement. A non-empty stopped is what the JUnit report counts
    // as an error, with stop_kind as its type.
    const auto never_ran = [&](const std::string& message, const char* kind, int status) {
        say(message);
        record.stopped = message;
        record.stop_kind = kind;
        return status;
    };
    std::string text;
    std::string reason;
    // The text is needed twice: check_scenario reads all of it before anything runs, and the
    // StepReader below gets it again for the run itself.
    if (!bench::read_whole_file(file, text, reason)) {
        return never_ran("mcp23016-bench: cannot read the scenario " + file + ": " + reason, "scenario error",
                         bench::exit_usage);
    }
    bench::Scenario scenario;
    bench::ParseError parse_error;
    if (!bench::check_scenario(text, file, scenario, parse_error)) {
        return never_ran(bench::describe(parse_error, file), "scenario error", bench::exit_usage);
    }
    // A signal while a long file was being checked: nothing has started yet.
    if (*bench::interrupt_flag() != 0) {
        return never_ran(std::string("mcp23016-bench: interrupted by ") + bench::signal_name(*bench::interrupt_flag()) +
                             " before the run started",
                         "interrupted", bench::exit_interrupted);
    }

    // A new log for each file: source width, remembered chip lines and write error start afresh,
    // which is why its error is carried out through log_error at the end.
    bench::BenchLog log(stdout, options.quiet, terminal);
    bench::StepReader reader(text, scenario);
    bench::RunOptions run_options;
    run_options.continue_on_break = options.continue_on_break;
    run_options.vcd = vcd;
    run_options.vcd_buses = options.vcd_buses;
    run_options.bus_trace = bus_trace;
    run_options.popup = popup;
    run_options.popup_colours = popup_terminal;
    run_options.log_colours = terminal;
    run_options.vcd_limit = options.vcd_limit;
    run_options.interrupt = bench::interrupt_flag();
    run_options.reader = &reader;
    // A null record tells the runner that no report was asked for; the early exits above fill the
    // record either way.
    run_options.record = options.junit.empty() ? nullptr : &record;
#ifdef MCP23016_WITH_MCU
    run_options.make_mcu = &mcu::make_mcu;
#endif
    bench::ScenarioRunner runner(scenario, library, log, run_options);
    const int status = runner.run();
    popup_error = runner.popup_write_error();
    vcd_error = runner.vcd_write_error();
    bus_trace_error = runner.bus_trace_write_error();
    // Keeps the first log failure over all the files, so a later file whose log went well does not
    // clear it.
    if (log.write_error() != 0 && log_error == 0) log_error = log.write_error();
    return status;
}

}  // namespace

// Hands the subcommands over first, then goes in a fixed order: options, signal handler, output
// files, model library, the scenarios one by one, and last the closing of the outputs. Usage and
// model problems return before a scenario is run; after that, a file that fails does not keep the
// next ones from running.
int main(int argc, char** argv) {
#ifdef _WIN32
    // '\n' stays '\n': the outputs are the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifndef _WIN32
    // Tested before the options are parsed, since a subcommand reads its own arguments. With the
    // first argument dropped it finds its own name at index 0; serve gets the program's path
    // separately.
    if (argc > 1 && std::string(argv[1]) == "serve") {
#ifdef MCP23016_WITH_MCU
        return serve::serve_main(argv[0], argc - 1, argv + 1, &mcu::make_mcu);
#else
        return serve::serve_main(argv[0], argc - 1, argv + 1, nullptr);
#endif
    }
    if (argc > 1 && std::string(argv[1]) == "ctl") return serve::ctl_main(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "exec") return exec::exec_main(argc - 1, argv + 1);
#endif
    bench::Options options;
    std::string error;
    if (!bench::parse_command_line(argc, argv, options, error)) {
        say("mcp23016-bench: " + error + " (see --help)");
        return bench::exit_usage;
    }
    // Help and version are answered before the handler is installed and before an output file is
    // opened, so asking for them leaves existing files as they were.
    if (options.help) {
        std::fputs(bench::help_text().c_str(), stdout);
        return bench::exit_passed;
    }
    if (options.version) {
        std::fputs(bench::version_text(argv[0]).c_str(), stdout);
        return bench::exit_passed;
    }
    // From here a first signal only sets the flag, which is looked at between files and before a
    // run; a second one ends the program with this status.
    bench::catch_interrupts(bench::exit_interrupted);

    const bool several = options.scenarios.size() > 1;
    bench::Output vcd{"waveform", options.vcd};
    bench::Output bus_trace{"bus trace", options.bus_trace};
    // "-" stands for standard output. The name is left empty so that open_outputs neither checks
    // nor opens it; the stream is put in afterwards.
    bench::Output popup{"popup text", options.popup == "-" ? std::string() : options.popup};
    bench::Output junit{"JUnit report", options.junit};
    bench::Output* const outputs[] = {&vcd, &bus_trace, &popup, &junit};
    std::string problem;
    // Done before the model is loaded and before a scenario is read: opening empties a file, so an
    // output that is also one of the scenarios has to be refused first.
    if (!bench::open_outputs(outputs, options.scenarios, "scenario", "nothing was run", problem)) {
        say("mcp23016-bench: " + problem);
        return bench::exit_usage;
    }
    bool popup_terminal = false;
    // Set only once open_outputs has succeeded, because its failure path closes each stream it
    // finds in the outputs.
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
        // The files are open already but no run will write to them; standard output may be among
        // them as the popup's stream and stays open.
        for (bench::Output* output : outputs) {
            if (output->file != nullptr && output->file != stdout) std::fclose(output->file);
        }
        return bench::exit_model_problem;
    }

    const bool terminal = is_terminal(stdout);
    // One record per file named, run or not, so the report has a suite for each. The reference
    // taken in the loop holds for its own round only: the next emplace_back may move the records.
    std::vector<bench::RunRecord> records;
    // Statuses are joined with std::max, so the numeric order of the exit values decides which
    // file's outcome the program returns.
    int status = bench::exit_passed;
    int vcd_error = 0;
    int bus_trace_error = 0;
    int popup_error = 0;
    int log_error = 0;
    for (const std::string& file : options.scenarios) {
        records.emplace_back();
        bench::RunRecord& record = records.back();
        record.file = file;
        if (several) {
            const std::string header = "=== " + file + "\n";
            // Written past the BenchLog, so quiet does not drop the header; a failure still counts
            // as one of the log.
            const int failure = bench::write_all(stdout, header.data(), header.size());
            if (failure != 0 && log_error == 0) log_error = failure;
        }
        // An interrupt between two files: the rest are not run.
        if (*bench::interrupt_flag() != 0) {
            // Goes on with continue instead of leaving the loop, so that each remaining file is
            // recorded with its reason. The flag is not reset, so they all take this branch.
            record.stop_kind = "interrupted";
            record.stopped = std::string("interrupted by ") + bench::signal_name(*bench::interrupt_flag()) +
                             " before the run started";
            say("mcp23016-bench: " + file + ": " + record.stopped);
            status = std::max(status, bench::exit_interrupted);
            continue;
        }
        const int file_status = run_file(file, library, options, terminal, vcd.file, bus_trace.file, popup.file,
                                         popup_terminal, record, vcd_error, bus_trace_error, popup_error, log_error);
        status = std::max(status, file_status);
    }
    // Closed after the last file, since every runner is given the same library.
    bench::close_model_library(library);

    // Every output reached its file, or the run reports which did not and why.
    bool outputs_ok = true;
    // A failure is said and noted without returning, so the outputs after it are still finished
    // and reported too.
    const auto report = [&](const char* what, const std::string& name, int failure) {
        if (failure == 0) return;
        say("mcp23016-bench: " + bench::output_failure(what, name, failure));
        outputs_ok = false;
    };
    // finish_output also closes the file. An error from the run goes in with it and takes
    // precedence over one found while flushing or closing.
    if (vcd.file != nullptr) report(vcd.what, vcd.name, bench::finish_output(vcd.file, vcd_error));
    if (bus_trace.file != nullptr) report(bus_trace.what, bus_trace.name, bench::finish_output(bus_trace.file, bus_trace_error));
    // A popup on standard output is left out here; the last call finishes that stream once for
    // both.
    if (popup.file != nullptr && popup.file != stdout) {
        report(popup.what, popup.name, bench::finish_output(popup.file, popup_error));
    }
    if (junit.file != nullptr) {
        // Built only now, as the totals at its head need every record. write_all is an argument of
        // finish_output, so the text is written before the file is closed.
        const std::string xml = bench::junit_report(records);
        report(junit.what, junit.name, bench::finish_output(junit.file, bench::write_all(junit.file, xml.data(), xml.size())));
    }
    // When the popup shares the stream, its error goes first: popup_error 0 and log_error 5 report
    // 5, while 9 and 5 report 9.
    report("log to", "standard output",
           bench::finish_output(stdout, popup.file == stdout ? (popup_error != 0 ? popup_error : log_error) : log_error));
    // An output that failed replaces the status of the runs, even that of a failed one.
    return outputs_ok ? status : bench::exit_output_failed;
}
