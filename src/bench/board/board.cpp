#include "bench/board/board.h"

#include <cstdlib>

#include "bench/bus/bus_trace.h"
#include "bench/circuit/popup_registers.h"
#include "bench/output/interrupt.h"
#include "bench/output/output_files.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// Events between two updates of the progress display on a terminal, and between two checks
// that simulated time still moves on.
constexpr std::uint64_t progress_interval = 1u << 18;
// So many checks in a row at one instant (some ten million events) mean that events keep
// scheduling events for the same time: the run would never end.
constexpr int stuck_checks = 40;

const char* const bench_source = "bench";

// Set (to anything), the MCUs' turns are each an event of its own: the tests' run to compare
// the turns run inside one event with (docs/firmware.md).
const char* const every_event_variable = "MCP23016_MCU_EVERY_EVENT";

// A run's limit that no event lies beyond.
constexpr SimTime end_of_time = INT64_MAX;

// The VCD scope of the bus wires that the master drives.
const char* const bus_scope = "i2c";

}  // namespace

void Board::ProgressDisplay::fire(SimTime time, std::int64_t) {
    if (time == last_time) {
        // The first check at a new time sets the count to 0, so the limit is met by the 40th
        // repeat, the 41st check at that instant. The flag keeps the failure from being logged
        // twice.
        if (++checks_at_one_time >= stuck_checks && !stuck) {
            stuck = true;
            board->log_.failure(time, "bench", "error: the run is stuck at " + time_text(time) +
                                                   ": millions of events without time moving on");
            board->kernel_.halt();
        }
    } else {
        last_time = time;
        checks_at_one_time = 0;
    }
    if (board->log_.terminal()) {
        board->log_.progress("simulated " + time_text(time) + (until >= 0 ? " of " + time_text(until) : std::string()) + " ...");
    }
    board->look_around(time);
}

void Board::TransactionEnd::i2c_done(I2cTransaction& transaction, SimTime time) {
    done->i2c_done(transaction, time);
    // After done, which may leave the transaction open or start the next one.
    board->bus_let_go(time, board->master_.continued_from());
    if (halt) board->kernel_.halt();
}

Board::Board(const std::vector<ChipLine>& chips, const std::string& file, const ModelLibrary& library, BenchLog& log,
             BoardOptions options)
    : lines_(chips), library_(library), log_(log), options_(options), master_(&kernel_), wires_(&kernel_, &log_) {
    std::size_t width = 5;
    for (const ChipLine& line : chips) {
        chips_.push_back(std::make_unique<Chip>(line.name, line.address, line.properties, file, &kernel_, &log_, &breaks_));
        if (line.name.size() > width) width = line.name.size();
    }
    log_.set_source_width(width);
    breaks_.continue_on_break = options.continue_on_break;
    progress_.board = this;
    transaction_end_.board = this;
    const bool every_event = std::getenv(every_event_variable) != nullptr;
    mcu_turns_.set_every_event(every_event);
    starts_waiting_ = !every_event && options.event_limit == 0 && (options.vcd == nullptr || options.vcd_limit == 0);
    mcu_turns_.set_gate(this);
}

Board::~Board() {
    // The library frees its own objects; nothing of theirs runs after this.
    for (auto& chip : chips_) {
        if (chip->model != nullptr) library_.destroy(chip->model);
        chip->model = nullptr;
    }
}

bool Board::place(int& status) {
    // Chips are bound before nets join their pins, and the waveform comes last because it lists
    // the pins of the placed MCUs. A failure skips the rest, with status already set.
    if (!place_chips(status) || !place_mcus(status)) return false;
    open_waveform();
    placed_ = true;
    return true;
}

bool Board::place_chips(int& status) {
    for (auto& chip : chips_) {
        chip->model = library_.create(nullptr, &chip->instance);
        if (chip->model == nullptr) {
            say_error("error: the model library made no object for " + chip->name);
            status = exit_model_problem;
            return false;
        }
        log_.line(0, bench_source, "place " + chip->name + " at address " + hex_byte(chip->address));
        chip->model->bind_to_host(&chip->instance, &chip->circuit);
        // Has to follow create and bind, where the model can ask for properties; earlier, each one
        // would still look unread.
        chip->instance.check_unread_properties();
        bool ok = true;
        for (const SetupProblem& problem : chip->instance.problems()) {
            // Errors go to standard error: the scenario's read as the parser's do.
            say_error(problem.scenario_fault ? problem.text : "error: " + chip->name + ": " + problem.text);
            // A scenario fault outranks a model problem, whichever is found first. The loop goes
            // through all problems of this chip before placing fails, so the user sees them
            // together.
            if (status != exit_usage) status = problem.scenario_fault ? exit_usage : exit_model_problem;
            ok = false;
        }
        if (!ok) return false;
        if (chip->instance.popup() == nullptr) {
            log_.line(0, bench_source, chip->name + " made no popup");
        }
    }
    return true;
}

void Board::open_waveform() {
    if (options_.vcd != nullptr) {
        // The master plays its transactions on the bus wires only for the waveform.
        master_.set_wires(&wires_);
        vcd_.set_buses(options_.vcd_buses);
        vcd_.add_wires(bus_scope, {&wires_.scl(), &wires_.sda()});
        for (auto& chip : chips_) vcd_.add_chip(chip->name, chip->pins);
        add_mcu_wires_to_waveform();
        vcd_.set_limit(options_.vcd_limit);
        vcd_.begin(options_.vcd);
        kernel_.set_time_observer(&vcd_);
    }
    const std::uint64_t limit = options_.event_limit;
    // Needed with or without a waveform. A limit of 1000 events gives a check every 1000, since
    // the first regular check at 262144 would come far too late; a limit of 300000 is noticed at
    // the second regular check, after 524288 events.
    kernel_.set_progress(&progress_, limit > 0 && limit < progress_interval ? limit : progress_interval);
}

void Board::schedule_late_starts(ChipStartListener* listener) {
    start_listener_ = listener;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const SimTime start = lines_[i].start;
        // The event's argument is the chip's index, which fire() uses to find it again. Chips with
        // start 0 are left to start_chips, so none is started twice.
        if (start != 0) kernel_.schedule(start, this, static_cast<std::int64_t>(i));
    }
}

void Board::start_chips(SimTime time) {
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        if (lines_[i].start == 0) start_chip(*chips_[i], time);
    }
    for (auto& mcu : mcus_) mcu->start();
}

// A late chip's start.
void Board::fire(SimTime time, std::int64_t arg) {
    start_chip(*chips_[static_cast<std::size_t>(arg)], time);
    if (start_listener_ != nullptr) start_listener_->chip_started(time);
}

// As the host starts a chip: the ports as they stand become its references, then its clock
// output and sampling start, and from then on it reads its ports at every change.
void Board::start_chip(Chip& chip, SimTime time) {
    chip.model->on_step(time, 2);
    chip.model->on_step(time, 1);
    chip.watch_ports();
}

void Board::run() { kernel_.run(end_of_time); }

void Board::run_until(SimTime time) {
    // A board that has stopped (a firmware's crash) stays at the instant it stopped.
    if (time < kernel_.now() || !stop_text_.empty()) return;
    kernel_.run(time);
    if (stop_text_.empty()) kernel_.advance_to(time);
}

void Board::start_transaction(I2cTransaction* transaction, I2cDone* done) {
    transaction_end_.done = done;
    transaction_end_.halt = false;
    master_.start(transaction, &transaction_end_);
}

void Board::run_transaction(I2cTransaction& transaction, I2cDone& done) {
    transaction_end_.done = &done;
    transaction_end_.halt = true;
    master_.start(&transaction, &transaction_end_);
    while (master_.busy() && kernel_.run(end_of_time)) {
    }
}

void Board::write_bus_trace(const I2cTransaction& transaction) {
    if (options_.bus_trace == nullptr) return;
    bus_trace(bus_trace_lines(transaction));
}

void Board::bus_trace(const std::string& lines) {
    if (options_.bus_trace == nullptr) return;
    const int error = write_all(options_.bus_trace, lines.data(), lines.size());
    // The first error is kept; look_around stops the run on it at its next check.
    if (error != 0 && bus_trace_error_ == 0) bus_trace_error_ = error;
}

Chip* Board::chip_at(std::uint8_t address) {
    // With two chips at one address, the one from the earlier chip line answers.
    for (auto& chip : chips_) {
        if (chip->address == address) return chip.get();
    }
    return nullptr;
}

// As a user reads a register off the screen: the popup redrawn (run event 2) and the value
// taken from its text; the bench neither logs that popup nor touches the bus.
std::string Board::read_register(Chip& chip, const std::string& name, std::uint8_t& value) {
    chip.model->on_run_event(2);
    PopupScreen* popup = chip.instance.popup();
    if (popup == nullptr) return "no popup from the chip to read it from";
    if (!register_from_popup(popup->rows(false), name, value)) return "no row \"" + name + ":\" with a $XX value in the chip's popup";
    return "";
}

void Board::show_popup(Chip& chip, SimTime time) {
    chip.model->on_run_event(2);
    PopupScreen* popup = chip.instance.popup();
    if (popup == nullptr) {
        log_.line(time, chip.name, "popup: the chip made none");
        return;
    }
    log_.line(time, chip.name, "popup " + popup->caption());
    for (const std::string& row : popup->rows(options_.log_colours)) log_.plain(row);
}

void Board::write_popup_file() {
    if (options_.popup == nullptr) return;
    std::string text;
    for (auto& chip : chips_) {
        PopupScreen* popup = chip->instance.popup();
        if (!text.empty()) text += "\n";
        text += chip->name + ": " + (popup == nullptr ? std::string("(no popup)") : popup->caption()) + "\n";
        if (popup == nullptr) continue;
        for (const std::string& row : popup->rows(options_.popup_colours)) text += row + "\n";
    }
    popup_error_ = write_all(options_.popup, text.data(), text.size());
}

// What may end a run before its scenario does: a signal, an output that failed, the
// fuzzer's event limit; and the waveform reaching its size limit, which only warns.
void Board::look_around(SimTime time) {
    warn_vcd_limit();
    // Read once, so that the signal tested is also the one named in the text.
    const int signal = options_.interrupt != nullptr ? *options_.interrupt : 0;
    if (signal != 0) {
        stop(exit_interrupted, time, std::string("interrupted by ") + signal_name(signal) + " at " + time_text(time) +
                                         ": the run stops here");
    } else if (log_.write_error() != 0 || vcd_.write_error() != 0 || bus_trace_error_ != 0) {
        stop(exit_output_failed, time, "an output could not be written: the run stops at " + time_text(time));
    } else if (options_.event_limit > 0 && kernel_.events_run() >= options_.event_limit) {
        stop(exit_interrupted, time, "the run stops at " + time_text(time) + " after its limit of " +
                                         signed_to_text(static_cast<std::int64_t>(options_.event_limit)) + " events");
    }
}

void Board::say_error(const std::string& text) {
    if (first_error_.empty()) first_error_ = text;
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), options_.errors);
}

void Board::stop(int status, SimTime time, const std::string& text) {
    if (stop_status_ != exit_passed) return;
    stop_status_ = status;
    stop_text_ = text;
    log_.failure(time, bench_source, text);
    kernel_.halt();
}

void Board::warn_vcd_limit() {
    // Reached from look_around and again from close, as finishing the waveform may be what meets
    // the limit; the flag keeps it to one warning.
    if (!vcd_.limit_reached() || vcd_limit_warned_) return;
    vcd_limit_warned_ = true;
    log_.count_warning();
    log_.failure(kernel_.now(), bench_source,
                 "warning: the waveform reached its size limit of " + signed_to_text(static_cast<std::int64_t>(options_.vcd_limit)) +
                     " bytes (--vcd-limit) and ends at " + time_text(vcd_.ended_at()) + "; the run goes on");
}

bool Board::stopped_early(int& status) {
    if (progress_.stuck) {
        status = exit_model_problem;
        return true;
    }
    if (stop_status_ != exit_passed) {
        status = stop_status_;
        return true;
    }
    // Unlike the two cases above, a break leaves status as it is: close decides, by whether
    // expectations were left unrun.
    if (breaks_.halted) {
        log_.failure(kernel_.now(), bench_source, "run halted by a break (use --continue-on-break to go on)");
        return true;
    }
    return false;
}

int Board::close(int status, const CheckCounts& checks) {
    const SimTime end = kernel_.now();
    // MCUs end first, then the chips get their last run event, and only then is the popup file
    // written, so that it holds what the chips drew last.
    for (auto& mcu : mcus_) mcu->end_of_run(end);
    for (auto& chip : chips_) {
        if (chip->model != nullptr) chip->model->on_run_event(4);
    }
    write_popup_file();
    if (options_.vcd != nullptr) {
        vcd_.finish(end);
        warn_vcd_limit();
    }

    const std::uint64_t done = checks.passed + checks.failed;
    // The test guards the unsigned subtraction: with total 2 and done 3 it would wrap to a huge
    // number. With total 5, 3 passed and 1 failed, unrun is 1.
    const std::uint64_t unrun = checks.total > done ? checks.total - done : 0;
    std::string summary = "summary: " + signed_to_text(static_cast<std::int64_t>(checks.total)) +
                          (checks.total == 1 ? " expectation, " : " expectations, ") +
                          signed_to_text(static_cast<std::int64_t>(checks.passed)) + " passed, " +
                          signed_to_text(static_cast<std::int64_t>(checks.failed)) + " failed";
    if (unrun > 0) summary += ", " + signed_to_text(static_cast<std::int64_t>(unrun)) + " not run";
    summary += "; run ended at " + time_text(end);
    if (checks.failed > 0 || unrun > 0) log_.plain_always(summary);
    else log_.plain(summary);

    // From here the first match wins: the caller's status, then a failed output, then failed
    // expectations, then a break. A break after the last expectation still passes, since unrun is
    // 0.
    if (status != exit_passed) return status;
    if (log_.write_error() != 0 || vcd_.write_error() != 0 || bus_trace_error_ != 0 || popup_error_ != 0) {
        return exit_output_failed;
    }
    if (checks.failed > 0) return exit_failed;
    if (breaks_.halted && unrun > 0) return exit_halted;
    return exit_passed;
}

}  // namespace bench
