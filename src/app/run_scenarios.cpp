/*
 * Runs the scenarios of one command line and decides the bench's exit status. run_main parses the
 * line, checks that no output would overwrite an input, opens the model library once and then
 * takes the files in turn: load_file reads and checks one, run_file plays it. The outputs are
 * shared by the whole loop and are finished after it, followed by the JUnit report built from the
 * records. A failure to write is kept in one variable per output and reported at the end, while
 * the statuses of the files are merged by taking the highest.
 */
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/command_line.h"
#include "app/subcommands.h"
#include "app/version_text.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/output/interrupt.h"
#include "bench/output/junit_report.h"
#include "bench/output/output_files.h"
#include "bench/output/text_format.h"
#include "bench/output/whole_file.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"
#ifdef MCP23016_WITH_MCU
#include "mcu/avr_mcu.h"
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

// A scenario file read and checked, ready to run.
struct Loaded {
    // Kept next to the parsed scenario because run_file builds its StepReader from both.
    std::string text;
    bench::Scenario scenario;
};

// The files that a scenario names and the bench reads: no output may be one of them.
std::vector<bench::Input> named_inputs(const bench::Scenario& scenario) {
    // Only the firmware is listed; run_main has already checked the scenario files and the model
    // library. The path is worked out from the scenario's own file, and without an MCU the list is
    // empty.
    std::vector<bench::Input> inputs;
    for (const bench::McuLine& mcu : scenario.mcus) {
        inputs.push_back(bench::Input{"firmware of " + mcu.name, bench::beside(scenario.file, mcu.firmware)});
    }
    return inputs;
}

// Reads and checks one scenario file; its exit status if it cannot run, said on standard
// error and recorded as never run, else 0 with the file in loaded.
int load_file(const std::string& file, Loaded& loaded, bench::RunRecord& record) {
    // Gives its status back, so that each failure below is a single return that has also printed
    // the message and filled the record for the JUnit report.
    const auto never_ran = [&](const std::string& message, const char* kind, int status) {
        say(message);
        record.stopped = message;
        record.stop_kind = kind;
        return status;
    };
    const auto interrupted = [&]() {
        return never_ran(std::string("mcp23016-bench: interrupted by ") + bench::signal_name(*bench::interrupt_flag()) +
                             " before the run started",
                         "interrupted", bench::exit_interrupted);
    };
    std::string reason;
    bool read = false;
    {
        // A FIFO with no writer holds the open up: a signal then ends the bench at once.
        std::fflush(stdout);
        // Lives only to the end of this block. After it a signal no longer ends the bench at once
        // but is noticed through interrupt_flag(), as just below.
        const bench::EndAtOnce waiting(" while the scenario " + file + " was being read; nothing more was run");
        read = bench::read_whole_file(file, loaded.text, reason);
    }
    if (!read) {
        return never_ran("mcp23016-bench: cannot read the scenario " + file + ": " + reason, "scenario error",
                         bench::exit_usage);
    }
    bench::ParseError parse_error;
    // The result is held until the flag has been looked at, so an interrupt is reported as such
    // even if the file also has an error.
    const bool checked = bench::check_scenario(loaded.text, file, loaded.scenario, parse_error);
    // A signal while a long file was being checked: nothing has started yet.
    if (*bench::interrupt_flag() != 0) return interrupted();
    if (!checked) return never_ran(bench::describe(parse_error, file), "scenario error", bench::exit_usage);
    const bench::Scenario& scenario = loaded.scenario;
    // Firmware can run only while simulated time passes, so such a scenario is refused up front.
    // The error borrows parse_error to point at the first mcu line.
    if (!scenario.mcus.empty() && !scenario.time_passes) {
        parse_error.line = scenario.mcus.front().line;
        parse_error.column = 1;
        parse_error.message = "the firmware of " + scenario.mcus.front().name +
                              " never runs: no step lets time pass (a wait, run, wait until, wait serial, i2c or raw "
                              "step, or an at step past 0 s)";
        return never_ran(bench::describe(parse_error, file), "scenario error", bench::exit_usage);
    }
    return 0;
}

// Runs one checked scenario on a fresh board: its exit status, with the run's checks and how
// it ended in record.
int run_file(const Loaded& loaded, const bench::ModelLibrary& library, const app::Options& options, bool terminal,
             std::span<bench::Output* const> outputs, bool popup_terminal, bench::RunRecord& record, int& vcd_error,
             int& bus_trace_error, int& popup_error, int& log_error) {
    // The positions are those of the outputs array in run_main: waveform, bus trace, popup. The
    // fourth, the JUnit report, is not touched here, as it is written once after all the runs.
    bench::Output& vcd = *outputs[0];
    bench::Output& bus_trace = *outputs[1];
    bench::Output& popup = *outputs[2];
    bench::BenchLog log(stdout, options.quiet, terminal);
    bench::StepReader reader(loaded.text, loaded.scenario);
    bench::RunOptions run_options;
    run_options.continue_on_break = options.continue_on_break;
    run_options.vcd = vcd.file;
    run_options.vcd_buses = options.vcd_buses;
    run_options.bus_trace = bus_trace.file;
    // For "-" the popup Output was given an empty name and has no file of its own, so the log's
    // stream is used.
    run_options.popup = options.popup == "-" ? stdout : popup.file;
    run_options.popup_colours = popup_terminal;
    run_options.log_colours = terminal;
    run_options.vcd_limit = options.vcd_limit;
    run_options.interrupt = bench::interrupt_flag();
    run_options.reader = &reader;
    // Null when no report was asked for.
    run_options.record = options.junit.empty() ? nullptr : &record;
    // The files are emptied only now that the board stands: a run that fails before leaves
    // them as they were.
    run_options.begun = [&]() {
        // An output without an open file was not asked for. A failure here does not stop the run;
        // it is kept, and run_main reports it at the end.
        for (bench::Output* output : {&vcd, &bus_trace, &popup}) {
            if (output->file == nullptr) continue;
            const int failure = bench::begin_output(*output);
            int& error = output == &vcd ? vcd_error : output == &bus_trace ? bus_trace_error : popup_error;
            if (failure != 0 && error == 0) error = failure;
        }
    };
#ifdef MCP23016_WITH_MCU
    run_options.make_mcu = &mcu::make_mcu;
#endif
    bench::ScenarioRunner runner(loaded.scenario, library, log, run_options);
    const int status = runner.run();
    // The first failure wins, so one from begin_output above is not replaced by a later one that
    // may only follow from it.
    const auto keep = [](int& error, int failure) {
        if (error == 0) error = failure;
    };
    keep(popup_error, runner.popup_write_error());
    keep(vcd_error, runner.vcd_write_error());
    keep(bus_trace_error, runner.bus_trace_write_error());
    if (log.write_error() != 0 && log_error == 0) log_error = log.write_error();
    return status;
}

}  // namespace

namespace app {

// Everything that can be refused without a run is tested first, in order: the command line, the
// outputs against the inputs, then the model library.
int run_main(int argc, char** argv) {
    app::Options options;
    std::string error;
    if (!app::parse_command_line(argc, argv, options, error)) {
        say("mcp23016-bench: " + error + " (see --help)");
        return bench::exit_usage;
    }
    // Help and version are answered before any file is checked or opened, and help wins if both
    // are given.
    if (options.help) {
        std::fputs(app::help_text().c_str(), stdout);
        return bench::exit_passed;
    }
    if (options.version) {
        std::fputs(app::version_text(argv[0]).c_str(), stdout);
        return bench::exit_passed;
    }
    bench::catch_interrupts(bench::exit_interrupted);

    const bool several = options.scenarios.size() > 1;
    bench::Output vcd{"waveform", options.vcd};
    bench::Output bus_trace{"bus trace", options.bus_trace};
    // "-" means standard output and not a file of that name, so the Output gets an empty name and
    // run_file picks stdout.
    bench::Output popup{"popup text", options.popup == "-" ? std::string() : options.popup};
    bench::Output junit{"JUnit report", options.junit};
    // run_file takes the first three by position, so their order must not change.
    bench::Output* const outputs[] = {&vcd, &bus_trace, &popup, &junit};
    const std::string model_path = options.model.empty() ? bench::default_model_path(argv[0]) : options.model;
    // Opening an output empties it, so none may be a file the bench reads: the scenarios and
    // the model library now, each scenario's firmware once it is checked.
    std::vector<bench::Input> inputs;
    for (const std::string& file : options.scenarios) inputs.push_back(bench::Input{"scenario", file});
    inputs.push_back(bench::Input{"model library", model_path});
    std::string problem;
    if (!bench::check_outputs(outputs, inputs, "nothing was run", problem)) {
        say("mcp23016-bench: " + problem);
        return bench::exit_usage;
    }

    bench::ModelLibrary library;
    // Opened once and shared by every run. Each return from here to the end of the loop has to
    // close it.
    if (!bench::open_model_library(model_path, library, error)) {
        say("mcp23016-bench: " + error);
        return bench::exit_model_problem;
    }

    const bool terminal = is_terminal(stdout);
    // Settled now only for standard output. A popup file is tested when it is opened, since its
    // name may also lead to a terminal.
    bool popup_terminal = options.popup == "-" && is_terminal(stdout);
    bool outputs_open = false;
    // Opened once the first scenario has been checked, and before the first run.
    const auto open_outputs = [&]() {
        // Called before each run, but only the first call that succeeds opens anything; later runs
        // go on with the same files.
        if (outputs_open) return true;
        if (!bench::open_outputs_kept(outputs, problem)) {
            say("mcp23016-bench: " + problem);
            return false;
        }
        outputs_open = true;
        if (popup.file != nullptr) popup_terminal = is_terminal(popup.file);
        return true;
    };
    const auto abandon_outputs = [&]() {
        for (bench::Output* output : outputs) bench::abandon_output(*output);
    };

    std::vector<bench::RunRecord> records;
    int status = bench::exit_passed;
    int vcd_error = 0;
    int bus_trace_error = 0;
    int popup_error = 0;
    int log_error = 0;
    bool ran = false;
    for (const std::string& file : options.scenarios) {
        records.emplace_back();
        // The reference holds only for this round: the next emplace_back may move the records.
        bench::RunRecord& record = records.back();
        record.file = file;
        if (several) {
            const std::string header = "=== " + file + "\n";
            const int failure = bench::write_all(stdout, header.data(), header.size());
            if (failure != 0 && log_error == 0) log_error = failure;
        }
        // An interrupt between two files: the rest are not run.
        if (*bench::interrupt_flag() != 0) {
            // Goes on to the next file instead of leaving the loop, so that each file not run
            // still gets its message and its record in the report.
            record.stop_kind = "interrupted";
            record.stopped = std::string("interrupted by ") + bench::signal_name(*bench::interrupt_flag()) +
                             " before the run started";
            say("mcp23016-bench: " + file + ": " + record.stopped);
            status = std::max(status, bench::exit_interrupted);
            continue;
        }
        Loaded loaded;
        const int load_status = load_file(file, loaded, record);
        // Looked at before load_status: an output that is also a scenario's firmware ends the
        // whole bench, even if that scenario could not run anyway.
        const std::vector<bench::Input> named = named_inputs(loaded.scenario);
        if (!bench::check_outputs(outputs, named, ran ? "nothing more is run" : "nothing was run", problem)) {
            say("mcp23016-bench: " + problem);
            bench::close_model_library(library);
            abandon_outputs();
            return bench::exit_usage;
        }
        if (load_status != 0) {
            status = std::max(status, load_status);
            continue;
        }
        if (!open_outputs()) {
            bench::close_model_library(library);
            return bench::exit_usage;
        }
        // Only changes the wording of the message above, from "nothing was run" to "nothing more
        // is run".
        ran = true;
        const int file_status = run_file(loaded, library, options, terminal, outputs, popup_terminal, record, vcd_error,
                                         bus_trace_error, popup_error, log_error);
        // The highest status wins whatever the order: files that end with 0, 3 and 1 give 3.
        status = std::max(status, file_status);
    }
    bench::close_model_library(library);

    // Every output reached its file, or the run reports which did not and why.
    bool outputs_ok = true;
    const auto report = [&](const char* what, const std::string& name, int failure) {
        if (failure == 0) return;
        say("mcp23016-bench: " + bench::output_failure(what, name, failure));
        outputs_ok = false;
    };
    // An output that was opened but never begun is abandoned and not finished, as no run got as
    // far as writing to it. Clearing file marks a finished output as done.
    const auto finish = [&](bench::Output& output, int failure) {
        if (output.file == nullptr) return;
        if (!output.begun) {
            bench::abandon_output(output);
            return;
        }
        report(output.what, output.name, bench::finish_output(output.file, failure));
        output.file = nullptr;
    };
    finish(vcd, vcd_error);
    finish(bus_trace, bus_trace_error);
    finish(popup, popup_error);
    // No file ran, and the report says why: opened now.
    bench::Output* const report_only[] = {&junit};
    // The outputs are opened only before a first run. If every scenario failed to load or was
    // interrupted, the report still has its records to tell and is opened alone.
    if (!junit.name.empty() && junit.file == nullptr && !bench::open_outputs_kept(report_only, problem)) {
        say("mcp23016-bench: " + problem);
        return std::max(status, bench::exit_usage);
    }
    if (junit.file != nullptr) {
        const std::string xml = bench::junit_report(records);
        // A failed start skips the write, and its error goes to finish in place of the write's.
        int failure = bench::begin_output(junit);
        if (failure == 0) failure = bench::write_all(junit.file, xml.data(), xml.size());
        finish(junit, failure);
    }
    // Standard output comes last, after all the other reports. With "--popup -" the popup shares
    // the stream, so its error counts first and the log's only if the popup had none.
    report("log to", "standard output",
           bench::finish_output(stdout, options.popup == "-" ? (popup_error != 0 ? popup_error : log_error) : log_error));
    // A lost output overrides the runs' status, even a higher one, because the results on disk are
    // then not complete.
    return outputs_ok ? status : bench::exit_output_failed;
}

}  // namespace app
