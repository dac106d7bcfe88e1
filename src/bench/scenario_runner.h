#pragma once

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_log.h"
#include "bench/chip.h"
#include "bench/event_kernel.h"
#include "bench/i2c_master.h"
#include "bench/i2c_wires.h"
#include "bench/mcu_part.h"
#include "bench/model_library.h"
#include "bench/net.h"
#include "bench/scenario.h"
#include "bench/vcd_writer.h"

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
constexpr int exit_firmware_crashed = 7; // an MCU's firmware crashed in simavr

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
    // Makes the MCUs of mcu lines; none where the bench is built without simavr.
    McuMaker make_mcu = nullptr;
};

// Plays one parsed scenario against chips made by the model library, and reports.
class ScenarioRunner final : public EventTarget, public I2cDone, public McuBoard {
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
    Chip* chip_at(std::uint8_t address) override;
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

    // McuBoard: what the MCUs reach of the board.
    EventKernel& kernel() override { return kernel_; }
    BenchLog& log() override { return log_; }
    I2cWires* wires() override { return options_.vcd != nullptr ? &wires_ : nullptr; }
    bool bench_holds_bus() override { return master_.busy() || open_step_ != nullptr; }
    void bus_trace(const std::string& lines) override;
    void serial_line(McuPart& mcu, const std::string& text) override;
    void mcu_crashed(McuPart& mcu, const std::string& text) override;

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
    bool place_mcus(int& status);
    BenchPin& step_pin(const Step& step);
    std::string step_pin_name(const Step& step) const;
    bool run_serial_step(const Step& step, SimTime time);
    bool take_serial_line(int mcu, const std::string& text, bool wait);
    void serial_wait_over(SimTime time, bool found);
    void continue_at(SimTime time);
    void schedule_serial_timeout(SimTime time);
    std::string mcu_bus_refusal() const;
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

    // The MCUs of the mcu lines, and the nets of the wire lines.
    std::vector<std::unique_ptr<McuPart>> mcus_;
    std::deque<Net> nets_;
    // Per MCU, the serial lines from the earlier of the two marks on: the line after the
    // one that the last expect serial matched, and the one after the last wait serial's.
    struct SerialLines {
        std::deque<std::string> lines;
        std::uint64_t first = 0;  // the number of the first line kept
        std::uint64_t expect_mark = 0;
        std::uint64_t wait_mark = 0;
    };
    std::vector<SerialLines> serial_lines_;
    Step serial_wait_;  // the wait serial step that holds up the sequence
    bool serial_waiting_ = false;
    std::int64_t serial_wait_number_ = 0;  // tells a stale timeout from the live one
};

}  // namespace bench
