#pragma once

#include <cstddef>
#include <cstdint>

#include "model/expander_model.h"
#include "support/checking_host.h"

namespace checking {

// Every field of the chip, so that an event can be checked for touching nothing it should
// not: a stray write past the register file lands in one of these.
struct Snapshot {
    // Fixed once setup is over.
    void* handles[34];
    SimTime drive_timing[3];
    SimTime slow_period, fast_period, half_period;
    std::int32_t tp_enabled;
    mcp23016::TraceChannel traces[4];
    // Changed by events.
    mcp23016::BusCondition bus_condition;
    std::uint8_t regs[mcp23016::register_count];
    std::uint8_t command, pointer, data_byte, gp0_reference, gp1_reference;
    std::int32_t int_asserted, tp_level, command_seen, pair_toggle;
    std::int32_t change_pending[2], change_reported[2];
};

// The kinds of host event, for what each may change.
enum class Event { Start, RepeatedStart, Stop, WriteStrobe, ReadStrobe, Step, Callback, Sample,
                   RunEvent, Query };

// Reads an input as a sequence of host events and plays them against one chip made by
// createdsimmodel and bound to a ChipHost. After every event it checks what the chip's
// state may have done in that event; the host checks every call on the way. Allocates
// nothing.
//
// Input layout: a header of property choices (the four trace levels, GENERATE_TPCLKOUT,
// CLOCK, whether setup comes first), then events until the input runs out, each an opcode
// byte followed by its own arguments. Bytes past the end read as zero.
class EventPlayer {
public:
    EventPlayer(const std::uint8_t* data, std::size_t size);
    ~EventPlayer();
    EventPlayer(const EventPlayer&) = delete;
    EventPlayer& operator=(const EventPlayer&) = delete;

    // Plays the whole input; answers the number of events played.
    std::uint64_t play();

    ChipHost host;
    mcp23016::ExpanderModel* model = nullptr;

private:
    std::uint8_t byte();
    std::uint32_t word();
    std::uint64_t wide();
    std::int32_t any_int(const std::int32_t* table, std::size_t count);
    double any_clock();
    SimTime next_time();

    void read_header();
    void play_one();
    void bind();
    void pin_event(int pin, std::int32_t level);
    void change(int pin, std::int32_t level, Event event);
    void write_transaction();
    void read_transaction();

    void take(Snapshot& snapshot) const;
    void check_event(Event event, const Snapshot& before, std::int32_t detail);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool bind_first_ = true;
    SimTime now_ = 0;
    std::uint64_t events_ = 0;
    Snapshot bound_ = {};  // the chip just after setup
};

}  // namespace checking
