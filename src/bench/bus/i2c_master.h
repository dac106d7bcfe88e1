#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bus/chip_bus.h"
#include "bench/bus/i2c_wires.h"
#include "bench/circuit/chip.h"
#include "bench/circuit/event_kernel.h"

namespace bench {

// A single event of the decoded interface, below the transaction level.
enum class RawKind { Start, Restart, Stop, Write, Read };

// One address phase of a transaction and what follows it, up to the next repeated start or
// the stop: the bytes written (the first byte of a transaction's first write is the command)
// or the number of bytes read. A length-first read (an SMBus block read, read_count 0) reads
// one byte and then as many more as that byte says, 1 to max_block; any other count ends it.
// A segment after a repeated start may go to another address than the transaction's: then
// readdressed is set, with that address and the chip there (none: nobody acknowledges).
struct I2cSegment {
    bool read = false;
    std::vector<std::uint8_t> bytes;
    int read_count = 0;
    bool length_first = false;
    bool readdressed = false;
    std::uint8_t address = 0;
    Chip* chip = nullptr;
    static constexpr int max_block = 32;
};

// One transaction, or the part of one that a scenario step asks for: S (or, carrying on an
// open transaction, SR), the segments with a repeated start between two, and P unless the
// transaction is left open. A step that only closes an open transaction has no segments.
struct I2cTransaction {
    std::uint8_t address = 0;
    Chip* chip = nullptr;  // the chip at that address; none means nobody acknowledges
    std::vector<I2cSegment> segments;
    bool continues = false;
    bool stops = true;
    bool raw = false;  // one raw event instead of a transaction
    RawKind raw_kind = RawKind::Start;
    std::uint8_t raw_byte = 0;  // raw write

    // Results.
    bool acknowledged = false;  // every address of the transaction
    bool abandoned = false;  // HOLD never fell again
    std::vector<std::string> read_levels;  // per byte read: DO's eight levels, bit 7 first
    std::vector<Chip*> read_chips;         // per byte read: the chip that gave it
    SimTime started = 0;
};

// Where segment s of a transaction goes: the transaction's address, or the segment's own.
struct I2cTarget {
    std::uint8_t address = 0;
    Chip* chip = nullptr;
};
I2cTarget segment_target(const I2cTransaction& transaction, std::size_t s);
// The first address that nobody acknowledges; the transaction's own when all are.
std::uint8_t unacknowledged_address(const I2cTransaction& transaction);
// The transaction's chip as chip_text gives it, or its address where no chip sits there.
std::string target_text(const I2cTransaction& transaction);

// The segments of the simple shapes: a write; a read of count bytes after writing the
// command, with a repeated start between; a read with no command.
std::vector<I2cSegment> write_segments(std::vector<std::uint8_t> bytes);
std::vector<I2cSegment> read_segments(const std::vector<std::uint8_t>& command, int count);

class I2cDone {
public:
    virtual void i2c_done(I2cTransaction& transaction, SimTime time) = 0;

protected:
    ~I2cDone() = default;
};

// The bus master, seen through the chip's decoded interface. At the chosen bus speed each
// byte takes nine bit times: S or SR, the address byte, then for each byte written its eight
// bits, the byte on DI and DI_S rising, the acknowledge bit, DI_S falling; for each byte read
// DO_S rising at its start (the chip must have the byte on DO before its first bit goes
// out), nine bits, DO_S falling. After each falling strobe the master waits until HOLD is
// low again before the next clock, as it does when a target stretches the clock; P at the
// end. With wires attached it also plays the transaction on SCL and SDA.
//
// When the segments go to several chips, every chip that is addressed sees every S, SR and
// P of the transaction, as each chip on a shared bus does, but only the chip of a segment
// sees its strobes and is waited for by its HOLD. A chip that no segment addresses sees
// nothing. An address that nobody acknowledges ends the transaction there with a stop.
class I2cMaster final : public EventTarget, public PinListener {
public:
    I2cMaster(EventKernel* kernel);

    // Bus speed in hertz; the bit time is the whole picoseconds of one period.
    void set_speed(std::int64_t hertz);
    std::int64_t speed() const { return hertz_; }
    SimTime bit_time() const { return bit_time_; }

    // How long the master waits for HOLD to fall before it gives the transaction up.
    static constexpr SimTime hold_timeout = 100 * host::ps_per_ms;

    void start(I2cTransaction* transaction, I2cDone* done);
    // The bus's SCL and SDA, or none; before the first transaction.
    void set_wires(I2cWires* wires) { wires_ = wires; }
    bool busy() const { return transaction_ != nullptr; }
    // When the event running now was scheduled: the transaction's end comes at an event
    // that the one before it scheduled.
    SimTime continued_from() const { return scheduled_at_; }

    void fire(SimTime time, std::int64_t arg) override;
    void pin_changed(BenchPin& pin, SimTime time) override;

private:
    // The plan's steps: the acts on the chips' pins (ChipBus's), the waits between them, the
    // wires. Raise and Lower are on the condition pin of every chip of the transaction.
    enum class OpKind {
        Raise, Lower, PutByte, EndWrite, BeginRead, SampleRead, EndRead,
        Delay, AwaitHold, ReadMore, Wire, Done
    };
    struct Op {
        OpKind kind;
        Chip* chip = nullptr;  // whose DI, DO or HOLD
        Condition condition = Condition::Start;
        std::uint8_t byte = 0;
        SimTime delay = 0;
        WireAct wire = WireAct::Start;
        bool acknowledge = true;  // the acknowledge bit of a byte on the wires; a read: the master's
    };

    // The next slot of the plan; the slots and their room are kept from one transaction to
    // the next, so that a plan is written in place.
    void add(const Op& op) {
        if (op_count_ == ops_.size()) ops_.resize(ops_.size() * 2 + 64);
        ops_[op_count_++] = op;
    }
    void plan();
    void plan_raw();
    void add_read(Chip* chip, bool acknowledge);
    void read_more(Chip* chip);
    void add_condition(Condition condition);
    void add_act(OpKind kind, Chip* chip);
    void delay(SimTime time);
    void add_wire(WireAct act, std::uint8_t byte = 0, bool acknowledge = true);
    void run_ops(SimTime time);
    void schedule_continue(SimTime time);

    EventKernel* kernel_;
    std::int64_t hertz_ = 100000;
    SimTime bit_time_ = 10 * host::ps_per_us;
    I2cTransaction* transaction_ = nullptr;
    I2cDone* done_ = nullptr;
    I2cWires* wires_ = nullptr;
    std::vector<Op> ops_;
    std::size_t op_count_ = 0;  // the present plan's ops, at the front of ops_
    std::size_t next_op_ = 0;
    std::int64_t generation_ = 0;  // tells a stale timeout from the live one
    SimTime scheduled_at_ = 0;     // when the last event was scheduled
    Chip* holding_ = nullptr;  // the chip whose HOLD the master waits for
    std::vector<Chip*> parties_;  // the chips that see the transaction's conditions
    ChipBus bus_;
};

}  // namespace bench
