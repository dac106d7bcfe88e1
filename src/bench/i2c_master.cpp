/*
 * Turns one I2C transaction into a flat list of small steps and plays that list on a chip's
 * decoded pins as simulated time passes. start() resets the results, plan() builds the list, and
 * run_ops() works through it until a step has to wait; a kernel event or the fall of HOLD then
 * takes it up again at next_op_. generation_ is raised when a wait for HOLD begins or ends and
 * when a transaction finishes, which makes events queued earlier stale.
 */
#include "bench/i2c_master.h"

#include <algorithm>

namespace bench {

namespace {
// What an event of the master stands for; the generation is kept in the upper bits.
enum class MasterEvent : std::int64_t { Continue = 0, Timeout = 1 };
// Must be greater than the largest MasterEvent value, since an event's argument is generation *
// this + kind. In generation 3 a timeout travels as 7, and fire() gets back 7 / 2 = 3 and 7 % 2 =
// 1.
constexpr std::int64_t master_event_kinds = 2;
// The address byte's last bit: 1 reads from the target, 0 writes to it.
constexpr std::uint8_t read_bit = 1;
}  // namespace

std::vector<I2cSegment> write_segments(std::vector<std::uint8_t> bytes) {
    I2cSegment write;
    write.bytes = std::move(bytes);
    return {write};
}

// An empty command leaves the read as the first segment, so plan() sends the first address byte in
// read mode; otherwise the read follows the write after a repeated start.
std::vector<I2cSegment> read_segments(const std::vector<std::uint8_t>& command, int count) {
    std::vector<I2cSegment> segments;
    if (!command.empty()) segments = write_segments(command);
    I2cSegment read;
    read.read = true;
    read.read_count = count;
    segments.push_back(read);
    return segments;
}

I2cMaster::I2cMaster(EventKernel* kernel) : kernel_(kernel) {}

// hertz divides here and so must not be 0. The division drops any fraction of a picosecond: 400000
// Hz gives 2500000, 300000 Hz gives 3333333. Delays already planned keep the old bit time.
void I2cMaster::set_speed(std::int64_t hertz) {
    hertz_ = hertz;
    bit_time_ = 1000000000000 / hertz;
}

void I2cMaster::add_condition(BenchPin* pin) {
    ops_.push_back(Op{OpKind::Set, pin, Drive::High});
    ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_ / 2});
    ops_.push_back(Op{OpKind::Set, pin, Drive::Low});
}

void I2cMaster::add_wire(WireAct act, std::uint8_t byte, bool acknowledge) {
    Op op{OpKind::Wire};
    op.wire = act;
    op.byte = byte;
    op.acknowledge = acknowledge;
    ops_.push_back(op);
}

void I2cMaster::plan_raw() {
    // One event of the decoded interface: a condition pulse or one strobe, with no waiting
    // for HOLD; the scenario times the next event itself. Below the bus: nothing on the wires.
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    switch (t.raw_kind) {
        case RawKind::Start: add_condition(&chip->pins.s()); break;
        case RawKind::Restart: add_condition(&chip->pins.sr()); break;
        case RawKind::Stop: add_condition(&chip->pins.p()); break;
        case RawKind::Write:
            ops_.push_back(Op{OpKind::PutByte, nullptr, Drive::None, t.raw_byte});
            ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::High});
            ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_});
            ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::Low});
            break;
        case RawKind::Read:
            ops_.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::High});
            ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, bit_time_});
            ops_.push_back(Op{OpKind::SampleRead});
            ops_.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::Low});
            break;
    }
    // A zero delay still goes through the kernel, so events already queued for this instant can
    // run before the transaction is reported done.
    ops_.push_back(Op{OpKind::Delay});
    ops_.push_back(Op{OpKind::Done});
}

// Takes the list as a parameter because read_more() builds its steps apart from ops_. The byte is
// sampled right after DO_S rises, and DO_S then stays high for nine bit times, the eight data bits
// and the acknowledge.
void I2cMaster::add_read(std::vector<Op>& ops, bool acknowledge) {
    Chip* chip = transaction_->chip;
    ops.push_back(Op{OpKind::AwaitHold});
    ops.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::High});
    ops.push_back(Op{OpKind::Delay});  // the chip's byte reaches DO
    Op sample{OpKind::SampleRead};
    sample.acknowledge = acknowledge;
    ops.push_back(sample);
    ops.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, 9 * bit_time_});
    ops.push_back(Op{OpKind::Set, &chip->pins.do_s(), Drive::Low});
    ops.push_back(Op{OpKind::Delay});
}

// After the first byte of a length-first read: as many more reads as it says come next.
void I2cMaster::read_more() {
    // Turns the sampled levels back into a number, bit 7 first, with anything but '0' as a 1:
    // "00000011" gives 3, so three reads are added and the third is not acknowledged. A count
    // outside 1 to max_block adds nothing.
    const std::string& levels = transaction_->read_levels.back();
    int count = 0;
    for (char c : levels) count = count * 2 + (c == '0' ? 0 : 1);
    if (count < 1 || count > I2cSegment::max_block) return;
    std::vector<Op> more;
    for (int i = 0; i < count; ++i) add_read(more, i + 1 < count);
    // next_op_ already points past ReadMore, so the reads land before the next segment or the
    // stop.
    ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(next_op_), more.begin(), more.end());
}

void I2cMaster::plan() {
    ops_.clear();
    next_op_ = 0;
    if (transaction_->raw) {
        plan_raw();
        return;
    }
    I2cTransaction& t = *transaction_;
    Chip* chip = t.chip;
    SimTime bit = bit_time_;
    auto delay = [&](SimTime d) { ops_.push_back(Op{OpKind::Delay, nullptr, Drive::None, 0, d}); };
    auto await_hold = [&]() { ops_.push_back(Op{OpKind::AwaitHold}); };
    auto address_byte = [&](const I2cSegment* segment) {
        std::uint8_t read = segment != nullptr && segment->read ? read_bit : 0;
        // Address 0x20 gives 0x41 for a read and 0x40 for a write. Without a chip the byte goes
        // unacknowledged.
        add_wire(WireAct::Byte, static_cast<std::uint8_t>(t.address << 1 | read), chip != nullptr);
        delay(9 * bit);
    };

    // Only the chip whose address matches sees the conditions and the strobes.
    if (!t.continues || chip == nullptr) {
        // With a chip, a transaction that continues an earlier one skips this start, and its first
        // segment opens with a repeated start below instead.
        add_wire(WireAct::Start);
        if (chip != nullptr) add_condition(&chip->pins.s());
        else delay(bit / 2);
        address_byte(t.segments.empty() ? nullptr : &t.segments[0]);
    }
    if (chip == nullptr) {
        add_wire(WireAct::Stop);
        delay(bit / 2);  // the stop condition, on the bus only
        ops_.push_back(Op{OpKind::Done});
        return;
    }
    for (std::size_t s = 0; s < t.segments.size(); ++s) {
        const I2cSegment& segment = t.segments[s];
        if (s > 0 || t.continues) {
            await_hold();
            add_wire(WireAct::Restart);
            add_condition(&chip->pins.sr());
            address_byte(&segment);
        }
        for (std::uint8_t byte : segment.bytes) {
            await_hold();
            // The wires play the whole byte from here, while the chip gets it on DI only after
            // eight bit times; DI_S is then high for the ninth.
            add_wire(WireAct::Byte, byte, true);
            delay(8 * bit);
            ops_.push_back(Op{OpKind::PutByte, nullptr, Drive::None, byte});
            ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::High});
            delay(bit);
            ops_.push_back(Op{OpKind::Set, &chip->pins.di_s(), Drive::Low});
            delay(0);  // lets the chip's HOLD pulse, queued at this instant, take effect first
        }
        // The last byte read is not acknowledged.
        for (int i = 0; i < segment.read_count; ++i) add_read(ops_, i + 1 < segment.read_count);
        if (segment.length_first) {
            // Acknowledged in every case, since the count in this byte is not yet known when the
            // steps are planned.
            add_read(ops_, true);
            ops_.push_back(Op{OpKind::ReadMore});
        }
    }
    if (t.stops) {
        await_hold();
        add_wire(WireAct::Stop);
        add_condition(&chip->pins.p());
        delay(bit / 2);  // bus free time before the next start
    }
    ops_.push_back(Op{OpKind::Done});
}

// Call only when busy() is false, because the running transaction and its steps are replaced. The
// pointers are used until i2c_done(), so both objects must live that long. With a chip, continues
// set, no segments and no stop, the plan is only Done and i2c_done() comes before this returns.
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

// Stamps the event with the current generation, so any raise of generation_ must come before this
// call or the event arrives stale.
void I2cMaster::schedule_continue(SimTime time) {
    kernel_->schedule(time, this, generation_ * master_event_kinds + static_cast<std::int64_t>(MasterEvent::Continue));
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
                    // From here the fall of HOLD or this timeout resumes the work. The generation
                    // is raised before scheduling so that the timeout carries the new number.
                    waiting_for_hold_ = true;
                    ++generation_;
                    kernel_->schedule(time + hold_timeout, this, generation_ * master_event_kinds + static_cast<std::int64_t>(MasterEvent::Timeout));
                    return;
                }
                break;
            case OpKind::SampleRead: {
                std::string levels = transaction_->chip->pins.dout().levels();
                transaction_->read_levels.push_back(levels);
                if (!transaction_->raw && wires_ != nullptr) {
                    // What is not driven low reads high on the wire, through its pull-up.
                    std::uint8_t byte = 0;
                    for (char level : levels) byte = static_cast<std::uint8_t>(byte << 1 | (level == '0' ? 0 : 1));
                    wires_->play(WireAct::Byte, time, bit_time_, byte, op.acknowledge);
                }
                break;
            }
            case OpKind::ReadMore:
                read_more();
                break;
            case OpKind::Wire:
                if (wires_ != nullptr) wires_->play(op.wire, time, bit_time_, op.byte, op.acknowledge);
                break;
            case OpKind::Done: {
                // transaction_ is cleared before the callback so that i2c_done() may call start()
                // at once. The loop must not go on afterwards, as ops_ may by then hold a new
                // plan.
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
    if (arg / master_event_kinds != generation_ || transaction_ == nullptr) return;  // stale
    if (static_cast<MasterEvent>(arg % master_event_kinds) == MasterEvent::Timeout) {
        if (!waiting_for_hold_) return;
        waiting_for_hold_ = false;
        I2cTransaction* failed = transaction_;
        // Gives up where it stands: the remaining steps, a planned stop among them, are not run.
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
