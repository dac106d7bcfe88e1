#include "bench/scenario/transaction_steps.h"

#include <cstddef>

#include "bench/bus/bus_trace.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

const char* const bench_source = "bench";

}  // namespace

TransactionSteps::TransactionSteps(const std::string& file, Board& board, BoardSteps& steps, BenchLog& log,
                                   SequenceDriver& driver)
    : file_(file), board_(board), steps_(steps), log_(log), driver_(driver) {}

bool TransactionSteps::start(const Step& step, SimTime time) {
    Chip* chip = step.chip >= 0 ? &board_.chip(static_cast<std::size_t>(step.chip)) : nullptr;
    log_.line(time, bench_source, step.source);
    std::string refusal = bus_refusal(step);
    if (!refusal.empty()) {
        steps_.fail(step, time, refusal);
        return true;
    }
    // Assigned field by field, so that the segments keep their room from one transaction to
    // the next; the master clears the results as it starts.
    const bool raw = step.kind == StepKind::Raw;
    transaction_.address = step.address;
    transaction_.chip = chip;
    transaction_.segments = step.segments;
    transaction_.continues = step.continues;
    transaction_.stops = !step.leaves_open;
    transaction_.raw = raw;
    transaction_.raw_kind = raw ? step.raw : RawKind::Start;
    transaction_.raw_byte = raw ? step.value : 0;
    if (raw) {
        bool strobe = step.raw == RawKind::Write || step.raw == RawKind::Read;
        if (strobe && chip->pins.hold().level() == Level::High) {
            log_.count_warning();
            log_.failure(time, bench_source, "warning: " + step_place(file_, step) + ": " +
                                                 (step.raw == RawKind::Write ? "DI_S" : "DO_S") +
                                                 " strobe while HOLD is high (the chip is stretching the clock)");
        }
    }
    step_ = &step;
    started_ = time;
    board_.start_transaction(&transaction_, this);
    return false;
}

void TransactionSteps::warn_if_left_open(SimTime end) {
    if (open_step_ == nullptr) return;
    log_.count_warning();
    log_.failure(end, bench_source, "warning: " + file_ + ":" + signed_to_text(open_step_->line) +
                                        ": the transaction was left open at the end of the run (no stop)");
}

// Why the bus cannot take the step now, or "".
std::string TransactionSteps::bus_refusal(const Step& step) const {
    // An i2c step does not wait for an MCU's transaction: it is refused while one goes on.
    SimTime since = 0;
    if (const McuPart* mcu = board_.mcu_on_bus(since)) {
        return "expected the bus free, found " + mcu->name() + "'s transaction going since " + time_text(since) +
               " (an i2c step does not wait for an MCU's)";
    }
    if (board_.bus_busy()) {
        return "expected the bus free, found the transaction of line " + signed_to_text(step_->line) +
               (step_->round.empty() ? "" : " (" + step_->round.text() + ")") + " still going";
    }
    if (step.kind == StepKind::Raw) return "";
    if (step.continues && open_step_ == nullptr) {
        return "expected an open transaction to carry on, found none (each i2c step ends with a stop unless it ends with open)";
    }
    if (step.continues && open_step_->address != step.address) {
        return "expected the address of the open transaction, " + hex_byte(open_step_->address) + ", found " + hex_byte(step.address);
    }
    if (!step.continues && open_step_ != nullptr) {
        return "expected the bus free, found the transaction of line " + signed_to_text(open_step_->line) +
               " open (carry it on with restart, or close it with stop)";
    }
    return "";
}

void TransactionSteps::i2c_done(I2cTransaction& t, SimTime time) {
    const Step& step = *step_;
    if (!t.raw) {
        // Left open only when the chip took part all through; the master stops on a missing
        // acknowledge, and a transaction given up is over.
        bool open = !t.stops && t.acknowledged && !t.abandoned;
        // A copy: a step read again from the text is gone once the next is read.
        if (open) open_copy_ = step;
        open_step_ = open ? &open_copy_ : nullptr;
        board_.set_bus_open(open);
        if (!t.abandoned) board_.write_bus_trace(t);
    }
    // A transaction is one check: its acknowledge (or its "expect nack"), then its bytes.
    bool checked = false;
    if (t.abandoned) {
        steps_.fail(step, time, "expected HOLD to fall again within " + time_text(I2cMaster::hold_timeout) +
                                    ", found it still high; transaction abandoned", started_);
        checked = true;
    } else if (!t.raw && step.expect_nack) {
        steps_.check(step, started_, time, !t.acknowledged, no_acknowledge_text(t.address),
                     "an acknowledge from " + target_text(t));
        checked = true;
    } else if (!t.raw && !t.acknowledged) {
        steps_.check(step, started_, time, false, "an acknowledge from " + hex_byte(t.address),
                     "none (no chip at that address)");
        checked = true;
    }
    if (!t.read_levels.empty()) {
        const std::string target = target_text(t);
        std::string found;
        for (const std::string& levels : t.read_levels) found += " " + byte_text(levels);
        log_.line(time, bench_source, read_from_text(target) + found);
        if (!checked && !step.read_patterns.empty()) {
            bool ok = step.read_patterns.size() == t.read_levels.size();
            std::string expected;
            for (std::size_t i = 0; i < step.read_patterns.size(); ++i) {
                expected += " " + byte_text(step.read_patterns[i]);
                if (ok && !matches(t.read_levels[i], step.read_patterns[i])) ok = false;
            }
            steps_.check(step, started_, time, ok, read_from_text(target) + expected, found.substr(1));
            checked = true;
        }
    }
    // An acknowledged transaction with nothing more to check has passed; the log has its line.
    if (!checked && is_check(step)) {
        if (t.raw) steps_.check(step, started_, time, false, "a byte read from DO", "none");
        else steps_.pass_silently(step, started_, time);
    }
    driver_.transaction_done(step, time);
}

}  // namespace bench
