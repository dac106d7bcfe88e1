#pragma once

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/output/bench_log.h"
#include "bench/circuit/chip.h"
#include "bench/circuit/event_kernel.h"
#include "bench/bus/i2c_master.h"
#include "bench/bus/i2c_wires.h"
#include "bench/circuit/model_library.h"
#include "bench/scenario/scenario.h"
#include "bench/waveform/vcd_writer.h"

namespace bench {

// Exit statuses of the bench.
constexpr int exit_passed = 0;
constexpr int exit_failed = 1;           // an expectation failed
constexpr int exit_usage = 2;            // bad command line, scenario syntax or property value
constexpr int exit_halted = 3;           // a break halted the run before all expectations ran
constexpr int exit_model_problem = 4;    // the library would not load, the chip asked for
                                         // something the part does not have, or its events
                                         // kept time from moving on
constexpr int exit_interrupted = 5;      // SIGINT or SIGTERM stopped the run
constexpr int exit_output_failed = 6;    // an output (log, waveform, bus trace, popup) could
                                         // not be written

struct RunOptions {
    bool continue_on_break = false;
    std::FILE* vcd = nullptr;          // opened in binary mode, or none
    std::FILE* popup = nullptr;        // the final popup text, or none
    bool popup_colours = false;        // ANSI colours in the popup text (a terminal)
    bool log_colours = false;          // ANSI colours in popups shown in the log
    bool vcd_buses = false;            // the 8-bit bus vectors in the waveform too
    std::FILE* bus_trace = nullptr;    // the transactions, one bus event a line, or none
    std::FILE* errors = stderr;        // errors in the scenario found while it runs
    std::uint64_t vcd_limit = 0;       // the waveform's size limit in bytes; 0: none
    // Set by a signal handler: the run stops at the instant it is at.
    const volatile std::sig_atomic_t* interrupt = nullptr;
    // The run stops after about so many events (0: no limit); for fuzzing.
    std::uint64_t event_limit = 0;
    // The steps of the sequence, read as the run reaches them; none: the scenario's steps
    // hold them all.
    StepReader* reader = nullptr;
};

// Plays one parsed scenario against chips made by the model library, and reports.
class ScenarioRunner final : public EventTarget, public I2cDone {
public:
    ScenarioRunner(const Scenario& scenario, const ModelLibrary& library, BenchLog& log, RunOptions options);
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Places and sets up the chips, runs the scenario, writes every output; the exit status.
    int run();

    // Serving a board to clients: open() places and starts the chips and runs the board's
    // own steps at time 0; then the clients' steps and transactions run one at a time, each
    // to its end; close() writes every output as the end of run() does.
    bool open_served(int& status);
    // Runs every event up to time, which then is the present.
    void run_until(SimTime time);
    // One step of a client (set, expect, popup, note; a wait is run_until); false when an
    // expectation failed.
    bool serve_step(const Step& step);
    // One transaction of a client, to its end, its bytes in the log as described.
    void serve_transaction(I2cTransaction& transaction, const std::string& description);
    Chip* chip_at(std::uint8_t address);
    int close_served();

    void fire(SimTime time, std::int64_t arg) override;
    void i2c_done(I2cTransaction& transaction, SimTime time) override;

    std::uint64_t passed() const { return passed_; }
    std::uint64_t failed() const { return failed_; }
    // The error of the first write of each output that failed, or 0.
    int popup_write_error() const { return popup_error_; }
    int vcd_write_error() const { return vcd_.write_error(); }
    int bus_trace_write_error() const { return bus_trace_error_; }
    // The run's kernel: events run, where time ended. For measurements.
    const EventKernel& kernel() const { return kernel_; }

private:
    // Shows how far a long run has got, stops one whose time no longer moves on, and has the
    // runner look at what may stop it early.
    struct ProgressDisplay final : EventTarget {
        ScenarioRunner* runner = nullptr;
        BenchLog* log = nullptr;
        EventKernel* kernel = nullptr;
        SimTime last_time = -1;
        SimTime until = -1;  // where the present wait or run ends, -1: not known
        int checks_at_one_time = 0;
        bool stuck = false;
        void fire(SimTime time, std::int64_t arg) override;
    };

    bool place_chips(int& status);
    bool open(int& status);
    int close(int status);
    void served_transaction_done(I2cTransaction& transaction, SimTime time);
    void begin(SimTime time);
    void continue_sequence(SimTime time);
    void wait_for_end_of_instant(SimTime time, std::int64_t arg);
    void settle(SimTime time);
    void start_chip(Chip& chip, SimTime time);
    bool run_step(const Step& step, SimTime time);  // false: the sequence waits
    bool start_transaction(const Step& step, Chip* chip, SimTime time);
    std::string bus_refusal(const Step& step) const;
    std::string read_register(Chip& chip, const std::string& name, std::uint8_t& value);
    void check(const Step& step, SimTime time, bool ok, const std::string& expected, const std::string& found);
    void show_popup(Chip& chip, SimTime time);
    void finish_if_done(SimTime time);
    void write_popup_file();
    const Step* next_in_sequence();
    const Step& take_from_sequence();
    void look_around(SimTime time);
    void say_error(const std::string& text);  // a line on the errors stream
    void stop(int status, SimTime time, const std::string& text);
    void scenario_error(const Step& step, SimTime time, const std::string& text);
    void fail_step(const Step& step, SimTime time, const std::string& text);
    void warn_vcd_limit();

    const Scenario& scenario_;
    const ModelLibrary& library_;
    BenchLog& log_;
    RunOptions options_;
    EventKernel kernel_;
    BreakRecord breaks_;
    std::vector<std::unique_ptr<Chip>> chips_;
    I2cMaster master_;
    I2cWires wires_;
    VcdWriter vcd_;
    I2cTransaction transaction_;
    const Step* transaction_step_ = nullptr;
    const Step* open_step_ = nullptr;  // the step that left the bus's transaction open
    Step open_copy_;
    ProgressDisplay progress_;

    std::size_t next_step_ = 0;
    // With a reader: the step it read ahead, and the one the sequence took last.
    Step next_;
    bool next_read_ = false;
    bool has_next_ = false;
    Step taken_;
    int stop_status_ = exit_passed;
    bool vcd_limit_warned_ = false;
    int popup_error_ = 0;
    int bus_trace_error_ = 0;
    bool sequence_done_ = false;
    std::size_t scheduled_left_ = 0;
    bool finished_ = false;
    std::vector<std::int64_t> waiting_;  // expectations held to the end of their instant
    bool settle_queued_ = false;
    std::uint64_t passed_ = 0;
    std::uint64_t failed_ = 0;
    std::uint64_t checks_total_ = 0;
    bool serving_ = false;
};

}  // namespace bench
