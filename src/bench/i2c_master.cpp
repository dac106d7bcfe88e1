#include "bench/i2c_master.h"

#include <algorithm>

namespace bench {

namespace {
// What an event of the master stands for; the generation is kept in the upper bits.
constexpr std::int64_t event_continue = 0;
constexpr std::int64_t event_timeout = 1;
}  // namespace

I2cMaster::I2cMaster(EventKernel* kernel) : kernel_(kernel) {}

void I2cMaster::set_speed(std::int64_t hertz) {
    hertz_ = hertz;
    bit_time_ = 1000000000000 / hertz;
}

void I2cMaster::add_condition(BenchPin* pin) {
    ops_.push_back(Op{OpKind::Set, pin, Drive::High});
    ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_ / 2});
    ops_.push_back(Op{OpKind::Set, pin, Drive::Low});
}

void I2cMaster::plan() {
    ops_.clear();
    next_op_ = 0;
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    SimTime bit = bit_time_;
    auto delay = [&](SimTime d) { ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, d}); };
    auto await_hold = [&]() { ops_.push_back(Op{OpKind::AwaitHold}); };

    if (t.raw) {
        // One event of the decoded interface: a condition pulse or one strobe, with no
        // waiting for HOLD; the scenario times the next event itself.
        switch (t.raw_kind) {
            case RawKind::Start: add_condition(&chip->pins.s()); break;
            case RawKind::Restart: add_condition(&chip->pins.sr()); break;
            case RawKind::Stop: add_condition(&chip->pins.p()); break;
            case RawKind::Write:
                ops_.push_back(Op{OpKind::PutByte, nullptr, Drive::None, t.write_bytes.empty() ? std::uint8_t{0} : t.write_bytes[0]});
                ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::High});
                delay(bit);
                ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::Low});
                break;
            case RawKind::Read:
                ops_.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::High});
                delay(bit);
                ops_.push_back(Op{OpKind::SampleRead});
                ops_.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::Low});
                break;
        }
        delay(0);
        ops_.push_back(Op{OpKind::Done});
        return;
    }

    if (!t.messages.empty()) {
        plan_messages();
        return;
    }

    // Only the chip whose address matches sees the conditions and the strobes.
    if (chip != nullptr) add_condition(&chip->pins.s());
    else delay(bit / 2);
    delay(9 * bit);  // address byte and its acknowledge
    if (chip == nullptr) {
        delay(bit / 2);  // the stop condition, on the bus only
        ops_.push_back(Op{OpKind::Done});
        return;
    }
    for (std::uint8_t byte : t.write_bytes) add_write(byte);
    if (t.read_count > 0) {
        if (!t.write_bytes.empty()) {
            await_hold();
            add_condition(&chip->pins.sr());
            delay(9 * bit);
        }
        for (int i = 0; i < t.read_count; ++i) add_read(ops_);
    }
    await_hold();
    add_condition(&chip->pins.p());
    delay(bit / 2);  // bus free time before the next start
    ops_.push_back(Op{OpKind::Done});
}

// A data byte written: the master waits out any stretching, clocks eight bits, strobes.
void I2cMaster::add_write(std::uint8_t byte) {
    Chip* chip = transaction_->chip;
    ops_.push_back(Op{OpKind::AwaitHold});
    ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, 8 * bit_time_});
    ops_.push_back(Op{OpKind::PutByte, nullptr, Drive::None, byte});
    ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::High});
    ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_});
    ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::Low});
    // Lets the chip's HOLD pulse, queued at this instant, take effect first.
    ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, 0});
}

void I2cMaster::add_read(std::vector<Op>& ops) {
    Chip* chip = transaction_->chip;
    ops.push_back(Op{OpKind::AwaitHold});
    ops.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, 8 * bit_time_});
    ops.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::High});
    ops.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_});
    ops.push_back(Op{OpKind::SampleRead});
    ops.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::Low});
    ops.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, 0});
}

// After the first byte of a length-first read: that many more reads come next.
void I2cMaster::read_more() {
    const std::string& levels = transaction_->read_levels.back();
    int count = 0;
    for (char c : levels) count = count * 2 + (c == '0' ? 0 : 1);
    if (count < 1 || count > I2cMessage::max_block) return;
    std::vector<Op> more;
    for (int i = 0; i < count; ++i) add_read(more);
    ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(next_op_), more.begin(), more.end());
}

// A message list: the address byte of each message, after a start for the first and a
// repeated start for the others; nobody acknowledging ends it after the first address.
void I2cMaster::plan_messages() {
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    auto delay = [&](SimTime d) { ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, d}); };
    if (chip == nullptr) {
        delay(bit_time_ / 2);
        delay(9 * bit_time_);
        delay(bit_time_ / 2);
        ops_.push_back(Op{OpKind::Done});
        return;
    }
    for (std::size_t m = 0; m < t.messages.size(); ++m) {
        if (m == 0) {
            add_condition(&chip->pins.s());
        } else {
            ops_.push_back(Op{OpKind::AwaitHold});
            add_condition(&chip->pins.sr());
        }
        delay(9 * bit_time_);
        const I2cMessage& message = t.messages[m];
        if (message.read && message.length_first) {
            add_read(ops_);
            ops_.push_back(Op{OpKind::ReadMore});
        } else if (message.read) {
            for (int i = 0; i < message.read_count; ++i) add_read(ops_);
        } else {
            for (std::uint8_t byte : message.bytes) add_write(byte);
        }
    }
    ops_.push_back(Op{OpKind::AwaitHold});
    add_condition(&chip->pins.p());
    delay(bit_time_ / 2);
    ops_.push_back(Op{OpKind::Done});
}

void I2cMaster::start(I2cTransaction* transaction, I2cDone* done) {
    transaction_ = transaction;
    done_ = done;
    transaction->acknowledged = transaction->chip != nullptr;
    transaction->abandoned = false;
    transaction->read_levels.clear();
    transaction->started = kernel_->now();
    Chip* chip = transaction->chip;
    if (chip != nullptr && std::find(watched_.begin(), watched_.end(), chip) == watched_.end()) {
        chip->pins.hold().add_listener(this);
        watched_.push_back(chip);
    }
    plan();
    run_ops(kernel_->now());
}

void I2cMaster::schedule_continue(SimTime time) {
    kernel_->schedule(time, this, generation_ * 2 + event_continue);
}

void I2cMaster::run_ops(SimTime time) {
    while (transaction_ != nullptr && next_op_ < ops_.size()) {
        const Op op = ops_[next_op_++];  // a copy: a length-first read adds ops
        switch (op.kind) {
            case OpKind::Set:
                op.pin->set_external(op.drive, time);
                break;
            case OpKind::PutByte:
                transaction_->chip->pins.di().set_external(op.byte, time);
                break;
            case OpKind::Delay:
                schedule_continue(time + op.delay);
                return;
            case OpKind::AwaitHold:
                if (transaction_->chip->pins.hold().level() == Level::High) {
                    waiting_for_hold_ = true;
                    ++generation_;
                    kernel_->schedule(time + hold_timeout, this, generation_ * 2 + event_timeout);
                    return;
                }
                break;
            case OpKind::SampleRead:
                transaction_->read_levels.push_back(transaction_->chip->pins.dout().levels());
                break;
            case OpKind::ReadMore:
                read_more();
                break;
            case OpKind::Done: {
                I2cTransaction* finished = transaction_;
                transaction_ = nullptr;
                ++generation_;
                done_->i2c_done(*finished, time);
                return;
            }
        }
    }
}

void I2cMaster::fire(SimTime time, std::int64_t arg) {
    if (arg / 2 != generation_ || transaction_ == nullptr) return;  // stale
    if (arg % 2 == event_timeout) {
        if (!waiting_for_hold_) return;
        waiting_for_hold_ = false;
        I2cTransaction* failed = transaction_;
        failed->abandoned = true;
        transaction_ = nullptr;
        ++generation_;
        done_->i2c_done(*failed, time);
        return;
    }
    run_ops(time);
}

void I2cMaster::pin_changed(BenchPin& pin, SimTime time) {
    if (!waiting_for_hold_ || transaction_ == nullptr || &pin != &transaction_->chip->pins.hold()) return;
    if (pin.level() == Level::High) return;
    waiting_for_hold_ = false;
    ++generation_;  // the timeout no longer applies
    // Carried on as an event: the pin is still in the middle of its own change.
    schedule_continue(time);
}

}  // namespace bench
