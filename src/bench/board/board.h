#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/board/chip_line.h"
#include "bench/board/exit_status.h"
#include "bench/board/mcu_part.h"
#include "bench/board/mcu_turns.h"
#include "bench/bus/i2c_master.h"
#include "bench/bus/i2c_wires.h"
#include "bench/circuit/chip.h"
#include "bench/circuit/net.h"
#include "bench/circuit/event_kernel.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/waveform/vcd_writer.h"

namespace bench {

struct BoardOptions {
    bool continue_on_break = false;
    std::FILE* vcd = nullptr;          // opened in binary mode, or none
    std::FILE* popup = nullptr;        // the final popup text, or none
    bool popup_colours = false;        // ANSI colours in the popup text (a terminal)
    bool log_colours = false;          // ANSI colours in popups shown in the log
    bool vcd_buses = false;            // the 8-bit bus vectors in the waveform too
    std::FILE* bus_trace = nullptr;    // the transactions, one bus event a line, or none
    std::FILE* errors = stderr;        // errors found while the board runs
    std::uint64_t vcd_limit = 0;       // the waveform's size limit in bytes; 0: none
    // Set by a signal handler: the run stops at the instant it is at.
    const volatile std::sig_atomic_t* interrupt = nullptr;
    // The run stops after about so many events (0: no limit); for fuzzing.
    std::uint64_t event_limit = 0;
    // Makes the MCUs of mcu lines; none where the bench is built without simavr.
    McuMaker make_mcu = nullptr;
};

// The checks of a run, as its closing summary counts them.
struct CheckCounts {
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
};

// Told when a chip that starts late (a chip line's start time) has started.
class ChipStartListener {
public:
    virtual void chip_started(SimTime time) = 0;

protected:
    ~ChipStartListener() = default;
};

// Told of each line an MCU writes to its serial port.
class SerialListener {
public:
    virtual void serial_line(std::size_t mcu, const std::string& text, SimTime time) = 0;

protected:
    ~SerialListener() = default;
};

// A board: the kernel and its circuit, the chips the model library makes, the MCUs and the
// nets that wire them to the chips, the I2C bus and its master, and the outputs (log,
// waveform, bus trace, popup text). What every user of a board needs, whether a scenario
// plays it or a server serves it; it knows nothing of either.
class Board final : public EventTarget, public McuBoard, public RunAheadGate {
public:
    Board(const std::vector<ChipLine>& chips, const std::string& file, const ModelLibrary& library, BenchLog& log,
          BoardOptions options);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // MCUs and the wires between them and the chips, to be placed with the chips; before
    // place(). remember_serial: their serial lines are kept for take_serial_line.
    void add_mcus(const std::vector<McuLine>& mcus, const std::vector<WireLine>& wires, const std::string& file,
                  bool remember_serial, SerialListener* listener);
    // Has the library make and bind every chip, simavr make every MCU, wires the nets, and
    // opens the waveform; false, with the exit status, when a part cannot be placed.
    bool place(int& status);
    // Schedules the start of every chip whose start time is past 0; listener, if any, hears
    // of each.
    void schedule_late_starts(ChipStartListener* listener);
    // Starts the chips that start at time 0, as the host does at the start of a run, and
    // has every MCU come out of reset at its own start.
    void start_chips(SimTime time);

    // Runs every event until none is left or something halts the kernel.
    void run();
    // Runs every event up to time, which then is the present; a board that has stopped stays
    // where it stopped.
    void run_until(SimTime time);
    SimTime now() const { return kernel_.now(); }
    EventKernel& kernel() override { return kernel_; }
    const EventKernel& kernel() const { return kernel_; }
    // Where the present wait or run ends, for the progress display; -1: not known.
    void set_progress_goal(SimTime until) { progress_.until = until; }

    // Starts a transaction on the bus; done hears of its end.
    void start_transaction(I2cTransaction* transaction, I2cDone* done);
    // Runs one transaction to its end; done hears of it then. The master gives up after its
    // timeout if HOLD never falls, so this always ends.
    void run_transaction(I2cTransaction& transaction, I2cDone& done);
    bool bus_busy() const { return master_.busy(); }
    // Whether the bench's master has a transaction left open (the player's open i2c steps).
    void set_bus_open(bool open) { bus_open_ = open; }
    void set_bus_speed(std::int64_t hertz) { master_.set_speed(hertz); }
    // The finished transaction's lines into the bus trace, where there is one.
    void write_bus_trace(const I2cTransaction& transaction);

    std::size_t chip_count() const { return chips_.size(); }
    Chip& chip(std::size_t index) { return *chips_[index]; }
    Chip* chip_at(std::uint8_t address) override;
    const BreakRecord& breaks() const { return breaks_; }
    BenchLog& log() override { return log_; }

    std::size_t mcu_count() const { return mcus_.size(); }
    McuPart& mcu(std::size_t index) { return *mcus_[index]; }
    // The MCU whose transaction holds the bus, and since when; none when no MCU's does.
    McuPart* mcu_on_bus(SimTime& since) const;
    // When an MCU whose start found the bus taken asks for it again, at time or after; -1
    // when none is waiting. A waiting TWI asks once a bit time, so its last two refusals give
    // the next.
    SimTime mcu_retry_after(SimTime time) const;
    // A serial line of the MCU containing text after the mark of expect serial (wait: of
    // wait serial), which then moves past it.
    bool take_serial_line(std::size_t mcu, const std::string& text, bool wait);

    // McuBoard
    I2cWires* wires() override { return options_.vcd != nullptr ? &wires_ : nullptr; }
    bool bus_taken(const McuPart& mcu) override;
    bool wait_for_bus(const McuPart& mcu, SimTime bit) override;
    void bus_let_go(SimTime time, SimTime scheduled_at) override;
    void bus_wait_ends(const McuPart& mcu, SimTime time) override;
    SimTime bus_wait_limit(const McuPart& mcu) const override;
    bool waits_for_bus(const McuPart& mcu) const override { return bus_asks_[mcu_index(mcu)].waiting; }
    bool start_comes_first(const McuPart& mcu) const override;
    void bus_trace(const std::string& lines) override;
    void serial_line(McuPart& mcu, const std::string& text) override;
    void mcu_crashed(McuPart& mcu, const std::string& text) override;
    McuTurns& mcu_turns() override { return mcu_turns_; }
    bool mcu_wired(const McuPart& mcu) const override;
    bool mcus_wired() const override { return wire_lines_ != nullptr && !wire_lines_->empty(); }

    // Lets the MCUs run ahead of one another (McuTurns) where nothing waits to answer at
    // once what one shows; not with an event limit, nor with a waveform that has a size
    // limit: their stop and warning come where the count of events run reaches them, and
    // a turn run ahead counts as one event where the step-by-step turns count several.
    void let_mcus_run_ahead();
    // Something waits to answer at once what an MCU shows (a wait serial, a wait until):
    // no MCU runs ahead from begin to end.
    void answer_begins() { ++answers_; }
    void answer_ends() { --answers_; }
    // RunAheadGate: nor while the bench's master has a transaction going, whose end the
    // next step follows.
    bool mcus_may_run_ahead() const override { return run_ahead_ && answers_ == 0 && !master_.busy(); }

    // A register's value as a user reads it off the chip's popup; "" or why it could not.
    std::string read_register(Chip& chip, const std::string& name, std::uint8_t& value);
    // The chip's popup, redrawn, into the log.
    void show_popup(Chip& chip, SimTime time);

    // Looks at what may end the run before its scenario does: a signal, an output that
    // failed, the fuzzer's event limit; and warns once the waveform reaches its size limit.
    void look_around(SimTime time);
    // A line on the errors stream.
    void say_error(const std::string& text);
    // Stops the run at time with status and the reason in the log; the first stop counts.
    void stop(int status, SimTime time, const std::string& text);

    // What stopped the run early, if anything: the kernel stuck at one instant, a stop, a
    // break (said in the log). Sets status for the first two; false when nothing did.
    bool stopped_early(int& status);
    // For reports: whether every chip was placed, whether the kernel got stuck, the text of
    // the first stop ("" if none) and the first error said on the errors stream.
    bool placed() const { return placed_; }
    bool stuck() const { return progress_.stuck; }
    const std::string& stop_text() const { return stop_text_; }
    const std::string& first_error() const { return first_error_; }
    // Writes the last popups, the popup text and the end of the waveform, and the summary of
    // the checks; the exit status, status unless it is passed.
    int close(int status, const CheckCounts& checks);

    // The error of the first write of each output that failed, or 0.
    int popup_write_error() const { return popup_error_; }
    int vcd_write_error() const { return vcd_.write_error(); }
    int bus_trace_write_error() const { return bus_trace_error_; }

    void fire(SimTime time, std::int64_t arg) override;

private:
    // Shows how far a long run has got, stops one whose time no longer moves on, and has the
    // board look at what may stop it early.
    struct ProgressDisplay final : EventTarget {
        Board* board = nullptr;
        SimTime last_time = -1;
        SimTime until = -1;  // where the present wait or run ends, -1: not known
        int checks_at_one_time = 0;
        bool stuck = false;
        void fire(SimTime time, std::int64_t arg) override;
    };

    // Passes the end of the master's transaction on, has the MCUs waiting for the bus start
    // where it is free then, and halts the kernel for run_transaction.
    struct TransactionEnd final : I2cDone {
        Board* board = nullptr;
        I2cDone* done = nullptr;
        bool halt = false;
        void i2c_done(I2cTransaction& transaction, SimTime time) override;
    };

    // Per MCU, its serial lines from the earlier of the two marks on: the line after the one
    // that the last expect serial matched, and the one after the last wait serial's.
    struct SerialLines {
        std::deque<std::string> lines;
        std::uint64_t first = 0;  // the number of the first line kept
        std::uint64_t expect_mark = 0;
        std::uint64_t wait_mark = 0;
    };

    bool place_chips(int& status);
    bool place_mcus(int& status);
    void open_waveform();
    void add_mcu_wires_to_waveform();
    void start_chip(Chip& chip, SimTime time);
    void write_popup_file();
    void warn_vcd_limit();

    const std::vector<ChipLine>& lines_;
    const ModelLibrary& library_;
    BenchLog& log_;
    BoardOptions options_;
    EventKernel kernel_;
    BreakRecord breaks_;
    std::vector<std::unique_ptr<Chip>> chips_;
    I2cMaster master_;
    I2cWires wires_;
    VcdWriter vcd_;
    ProgressDisplay progress_;
    TransactionEnd transaction_end_;
    ChipStartListener* start_listener_ = nullptr;
    int stop_status_ = exit_passed;
    std::string stop_text_;
    std::string first_error_;
    bool placed_ = false;
    bool vcd_limit_warned_ = false;
    int popup_error_ = 0;
    int bus_trace_error_ = 0;
    bool bus_open_ = false;
    bool run_ahead_ = false;
    int answers_ = 0;

    const std::vector<McuLine>* mcu_lines_ = nullptr;
    const std::vector<WireLine>* wire_lines_ = nullptr;
    std::string file_;
    bool remember_serial_ = false;
    SerialListener* serial_listener_ = nullptr;
    McuTurns mcu_turns_{kernel_};
    // After the chips: an MCU's TWI watches their pins, and goes first.
    std::vector<std::unique_ptr<McuPart>> mcus_;
    std::deque<Net> nets_;
    std::vector<SerialLines> serial_;
    // Per MCU, its last refusal of the bus and the time between its last two. While its TWI
    // waits (wait_for_bus), its asks once a bit time from asked on are refusals too, up to
    // the one the board starts it at (retry, -1 until the bus is let go); order tells apart
    // two that ask at one instant, as their asks' events were queued.
    struct BusAsks {
        SimTime last = -1;
        SimTime period = -1;
        bool waiting = false;
        SimTime asked = 0;
        SimTime bit = 0;
        SimTime retry = -1;
        SimTime retried = -1;  // when the board's start came
        std::uint64_t order = 0;
    };
    static void count_asks(BusAsks& asks, SimTime through);
    std::size_t mcu_index(const McuPart& mcu) const;
    // Whether a master other than besides (none: any) holds the bus.
    bool bus_held(const McuPart* besides = nullptr) const;
    std::vector<BusAsks> bus_asks_;
    // The board starts the waiting TWIs; not where the step-by-step turns run, nor where
    // the count of events run stops the run or warns (they count every ask).
    bool starts_waiting_ = false;
    std::uint64_t wait_order_ = 0;
};

}  // namespace bench
