#include "bench/bus/i2c_master.h"

#include <algorithm>

#include "bench/circuit/event_arg.h"
#include "bench/output/text_format.h"

namespace bench {

namespace {
// What an event of the master stands for, with the generation it was scheduled in: one of an
// older generation is stale.
enum class MasterKind : std::int64_t { Continue, Timeout };
using MasterEvent = EventArg<MasterKind, 2>;
// The address byte's last bit: 1 reads from the target, 0 writes to it.
constexpr std::uint8_t read_bit = 1;
}  // namespace

std::vector<I2cSegment> write_segments(std::vector<std::uint8_t> bytes) {
    I2cSegment write;
    write.bytes = std::move(bytes);
    return {write};
}

std::vector<I2cSegment> read_segments(const std::vector<std::uint8_t>& command, int count) {
    std::vector<I2cSegment> segments;
    if (!command.empty()) segments = write_segments(command);
    I2cSegment read;
    read.read = true;
    read.read_count = count;
    segments.push_back(read);
    return segments;
}

I2cTarget segment_target(const I2cTransaction& transaction, std::size_t s) {
    if (s < transaction.segments.size() && transaction.segments[s].readdressed) {
        return I2cTarget{transaction.segments[s].address, transaction.segments[s].chip};
    }
    return I2cTarget{transaction.address, transaction.chip};
}

std::uint8_t unacknowledged_address(const I2cTransaction& transaction) {
    for (std::size_t s = 0; s < transaction.segments.size(); ++s) {
        I2cTarget target = segment_target(transaction, s);
        if (target.chip == nullptr) return target.address;
    }
    return transaction.address;
}

std::string target_text(const I2cTransaction& t) { return t.chip != nullptr ? chip_text(*t.chip) : hex_byte(t.address); }

I2cMaster::I2cMaster(EventKernel* kernel) : kernel_(kernel), bus_(this) {}

void I2cMaster::set_speed(std::int64_t hertz) {
    hertz_ = hertz;
    bit_time_ = host::ps_per_s / hertz;
}

void I2cMaster::add_act(OpKind kind, Chip* chip) {
    Op op{kind};
    op.chip = chip;
    add(op);
}

void I2cMaster::delay(SimTime time) {
    Op op{OpKind::Delay};
    op.delay = time;
    add(op);
}

// A pulse of half a bit time on the condition's pin of every chip of the transaction at once.
void I2cMaster::add_condition(Condition condition) {
    Op raise{OpKind::Raise};
    raise.condition = condition;
    add(raise);
    delay(bit_time_ / 2);
    Op lower{OpKind::Lower};
    lower.condition = condition;
    add(lower);
}

void I2cMaster::add_wire(WireAct act, std::uint8_t byte, bool acknowledge) {
    // Without a waveform nothing plays the wires, and the plan has no ops for them.
    if (wires_ == nullptr) return;
    Op op{OpKind::Wire};
    op.wire = act;
    op.byte = byte;
    op.acknowledge = acknowledge;
    add(op);
}

void I2cMaster::plan_raw() {
    // One event of the decoded interface: a condition pulse or one strobe, with no waiting
    // for HOLD; the scenario times the next event itself. Below the bus: nothing on the wires.
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    parties_.assign(1, chip);
    switch (t.raw_kind) {
        case RawKind::Start: add_condition(Condition::Start); break;
        case RawKind::Restart: add_condition(Condition::Restart); break;
        case RawKind::Stop: add_condition(Condition::Stop); break;
        case RawKind::Write: {
            Op put{OpKind::PutByte};
            put.chip = chip;
            put.byte = t.raw_byte;
            add(put);
            delay(bit_time_);
            add_act(OpKind::EndWrite, chip);
            break;
        }
        case RawKind::Read: {
            add_act(OpKind::BeginRead, chip);
            delay(bit_time_);
            add_act(OpKind::SampleRead, chip);
            add_act(OpKind::EndRead, chip);
            break;
        }
    }
    delay(0);
    add(Op{OpKind::Done});
}

void I2cMaster::add_read(Chip* chip, bool acknowledge) {
    add_act(OpKind::AwaitHold, chip);
    add_act(OpKind::BeginRead, chip);
    delay(0);  // the chip's byte reaches DO
    Op sample{OpKind::SampleRead};
    sample.acknowledge = acknowledge;
    sample.chip = chip;
    add(sample);
    delay(9 * bit_time_);
    add_act(OpKind::EndRead, chip);
    delay(0);
}

// After the first byte of a length-first read: as many more reads as it says come next.
void I2cMaster::read_more(Chip* chip) {
    const int count = levels_byte(transaction_->read_levels.back());
    if (count < 1 || count > I2cSegment::max_block) return;
    // Added at the end, then turned round to stand next, before the rest of the plan.
    const std::size_t rest = op_count_ - next_op_;
    for (int i = 0; i < count; ++i) add_read(chip, i + 1 < count);
    const auto next = ops_.begin() + static_cast<std::ptrdiff_t>(next_op_);
    std::rotate(next, next + static_cast<std::ptrdiff_t>(rest), ops_.begin() + static_cast<std::ptrdiff_t>(op_count_));
}

void I2cMaster::plan() {
    op_count_ = 0;
    next_op_ = 0;
    if (transaction_->raw) {
        plan_raw();
        return;
    }
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    SimTime bit = bit_time_;
    auto address_byte = [&](std::size_t s) {
        std::uint8_t read = s < t.segments.size() && t.segments[s].read ? read_bit : 0;
        I2cTarget target = segment_target(t, s);
        add_wire(WireAct::Byte, static_cast<std::uint8_t>(target.address << 1 | read), target.chip != nullptr);
        delay(9 * bit);
    };

    // The chips addressed before the first address that nobody acknowledges see the
    // conditions; only a segment's own chip sees its strobes.
    parties_.clear();
    for (std::size_t s = 0; s == 0 || s < t.segments.size(); ++s) {
        Chip* addressed = segment_target(t, s).chip;
        if (addressed == nullptr) {
            t.acknowledged = false;
            break;
        }
        if (std::find(parties_.begin(), parties_.end(), addressed) == parties_.end()) parties_.push_back(addressed);
    }
    if (!t.continues || chip == nullptr) {
        add_wire(WireAct::Start);
        if (chip != nullptr) add_condition(Condition::Start);
        else delay(bit / 2);
        address_byte(0);
    }
    if (chip == nullptr) {
        add_wire(WireAct::Stop);
        delay(bit / 2);  // the stop condition, on the bus only
        add(Op{OpKind::Done});
        return;
    }
    Chip* last = chip;  // the chip of the latest strobe, whose HOLD may still be high
    for (std::size_t s = 0; s < t.segments.size(); ++s) {
        const I2cSegment& segment = t.segments[s];
        Chip* target = segment_target(t, s).chip;
        if (s > 0 || t.continues) {
            add_act(OpKind::AwaitHold, last);
            add_wire(WireAct::Restart);
            add_condition(Condition::Restart);
            address_byte(s);
            if (target == nullptr) {
                add_wire(WireAct::Stop);
                add_condition(Condition::Stop);
                delay(bit / 2);
                add(Op{OpKind::Done});
                return;
            }
        }
        last = target;
        for (std::uint8_t byte : segment.bytes) {
            add_act(OpKind::AwaitHold, target);
            add_wire(WireAct::Byte, byte, true);
            delay(8 * bit);
            Op put{OpKind::PutByte};
            put.chip = target;
            put.byte = byte;
            add(put);
            delay(bit);
            add_act(OpKind::EndWrite, target);
            delay(0);  // lets the chip's HOLD pulse, queued at this instant, take effect first
        }
        // The last byte read is not acknowledged.
        for (int i = 0; i < segment.read_count; ++i) add_read(target, i + 1 < segment.read_count);
        if (segment.length_first) {
            add_read(target, true);
            add_act(OpKind::ReadMore, target);
        }
    }
    if (t.stops) {
        add_act(OpKind::AwaitHold, last);
        add_wire(WireAct::Stop);
        add_condition(Condition::Stop);
        delay(bit / 2);  // bus free time before the next start
    }
    add(Op{OpKind::Done});
}

void I2cMaster::start(I2cTransaction* transaction, I2cDone* done) {
    transaction_ = transaction;
    done_ = done;
    transaction->acknowledged = transaction->chip != nullptr;
    transaction->abandoned = false;
    transaction->read_levels.clear();
    transaction->read_chips.clear();
    transaction->started = kernel_->now();
    plan();
    for (Chip* chip : parties_) bus_.watch(*chip);
    run_ops(kernel_->now());
}

void I2cMaster::schedule_continue(SimTime time) {
    scheduled_at_ = kernel_->now();
    kernel_->schedule(time, this, MasterEvent{MasterKind::Continue, generation_}.pack());
}

void I2cMaster::run_ops(SimTime time) {
    while (transaction_ != nullptr && next_op_ < op_count_) {
        // Each case is done with op before a call that may change the plan: a length-first
        // read adds ops, the transaction's end may start the next one.
        const Op& op = ops_[next_op_++];
        switch (op.kind) {
            case OpKind::Raise:
                bus_.raise(op.condition, parties_, time);
                break;
            case OpKind::Lower:
                bus_.lower(op.condition, parties_, time);
                break;
            case OpKind::PutByte:
                bus_.put_byte(*op.chip, op.byte, time);
                break;
            case OpKind::EndWrite:
                bus_.end_write(*op.chip, time);
                break;
            case OpKind::BeginRead:
                bus_.begin_read(*op.chip, time);
                break;
            case OpKind::EndRead:
                bus_.end_read(*op.chip, time);
                break;
            case OpKind::Delay:
                schedule_continue(time + op.delay);
                return;
            case OpKind::AwaitHold:
                if (bus_.holding(*op.chip)) {
                    holding_ = op.chip;
                    ++generation_;
                    scheduled_at_ = kernel_->now();
                    kernel_->schedule(time + hold_timeout, this, MasterEvent{MasterKind::Timeout, generation_}.pack());
                    return;
                }
                break;
            case OpKind::SampleRead: {
                std::string levels = bus_.sample(*op.chip);
                if (!transaction_->raw && wires_ != nullptr) {
                    wires_->play(WireAct::Byte, time, bit_time_, levels_byte(levels), op.acknowledge);
                }
                transaction_->read_levels.push_back(std::move(levels));
                transaction_->read_chips.push_back(op.chip);
                break;
            }
            case OpKind::ReadMore:
                read_more(op.chip);
                break;
            case OpKind::Wire:
                wires_->play(op.wire, time, bit_time_, op.byte, op.acknowledge);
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
    const MasterEvent event = MasterEvent::unpack(arg);
    if (event.index != generation_ || transaction_ == nullptr) return;  // stale
    if (event.kind == MasterKind::Timeout) {
        if (holding_ == nullptr) return;
        holding_ = nullptr;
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
    if (holding_ == nullptr || transaction_ == nullptr || &pin != &holding_->pins.hold()) return;
    if (pin.level() == Level::High) return;
    holding_ = nullptr;
    ++generation_;  // the timeout no longer applies
    // Carried on as an event: the pin is still in the middle of its own change.
    schedule_continue(time);
}

}  // namespace bench
