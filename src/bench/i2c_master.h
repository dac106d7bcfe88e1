#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/chip.h"
#include "bench/event_kernel.h"

namespace bench {

// A single event of the decoded interface, below the transaction level.
enum class RawKind { Start, Restart, Stop, Write, Read };

// One message of a transaction given as a list (a served client's): bytes written, or so
// many bytes read. A length-first read (an SMBus block read) reads one byte, and then as
// many more as that byte says, 1 to max_block; any other first byte ends the message.
struct I2cMessage {
    bool read = false;
    std::vector<std::uint8_t> bytes;
    int read_count = 0;
    bool length_first = false;
    static constexpr int max_block = 32;
};

// One transaction as the scenario asks for it: the write bytes (the first is the command),
// then, if read_count is above 0, a repeated start and that many bytes read. With no write
// bytes a read starts right away with the address in read mode. A transaction with messages
// runs those instead: one start, a repeated start before each message after the first, one
// stop at the end.
struct I2cTransaction {
    std::uint8_t address = 0;
    Chip* chip = nullptr;  // the chip at that address; none means nobody acknowledges
    std::vector<std::uint8_t> write_bytes;
    int read_count = 0;
    std::vector<I2cMessage> messages;
    bool raw = false;  // one raw event instead of a transaction
    RawKind raw_kind = RawKind::Start;

    // Results.
    bool acknowledged = false;
    bool abandoned = false;  // HOLD never fell again
    std::vector<std::string> read_levels;  // per byte read: DO's eight levels, bit 7 first
    SimTime started = 0;
};

class I2cDone {
public:
    virtual void i2c_done(I2cTransaction& transaction, SimTime time) = 0;

protected:
    ~I2cDone() = default;
};

// The bus master, seen through the chip's decoded interface. At the chosen bus speed each
// byte takes nine bit times: S or SR, the address byte, then for each byte its eight bits,
// the byte on DI and DI_S rising (DO_S for a read), the acknowledge bit, the strobe falling;
// after each falling strobe the master waits until HOLD is low again before the next clock,
// as it does when a target stretches the clock; P at the end.
class I2cMaster final : public EventTarget, public PinListener {
public:
    I2cMaster(EventKernel* kernel);

    // Bus speed in hertz; the bit time is the whole picoseconds of one period.
    void set_speed(std::int64_t hertz);
    std::int64_t speed() const { return hertz_; }
    SimTime bit_time() const { return bit_time_; }

    // How long the master waits for HOLD to fall before it gives the transaction up.
    static constexpr SimTime hold_timeout = 100000000000;  // 100 ms

    void start(I2cTransaction* transaction, I2cDone* done);
    bool busy() const { return transaction_ != nullptr; }

    void fire(SimTime time, std::int64_t arg) override;
    void pin_changed(BenchPin& pin, SimTime time) override;

private:
    enum class OpKind { Set, PutByte, Delay, AwaitHold, SampleRead, ReadMore, Done };
    struct Op {
        OpKind kind;
        BenchPin* pin = nullptr;
        Drive drive = Drive::None;
        std::uint8_t byte = 0;
        SimTime delay = 0;
    };

    void plan();
    void plan_messages();
    void add_write(std::uint8_t byte);
    void add_read(std::vector<Op>& ops);
    void read_more();
    void add_condition(BenchPin* pin);
    void run_ops(SimTime time);
    void schedule_continue(SimTime time);

    EventKernel* kernel_;
    std::int64_t hertz_ = 100000;
    SimTime bit_time_ = 10000000;
    I2cTransaction* transaction_ = nullptr;
    I2cDone* done_ = nullptr;
    std::vector<Op> ops_;
    std::size_t next_op_ = 0;
    std::int64_t generation_ = 0;  // tells a stale timeout from the live one
    bool waiting_for_hold_ = false;
    std::vector<Chip*> watched_;
};

}  // namespace bench
