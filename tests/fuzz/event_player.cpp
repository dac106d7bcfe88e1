/*
 * Turns a string of bytes into host events on one chip and, after each of them, compares the
 * chip's state with a prediction made from the state before. play reads a header with the part's
 * properties, binds the chip then or at a later opcode, and takes opcodes until the bytes run out.
 * An event that calls the chip follows one path: take a snapshot, begin the event on the host,
 * call the chip, then let check_event judge the new state and the host's record. The snapshot
 * taken at bind is the reference for what setup alone may set.
 */
#include "event_player.h"

#include <cstring>

#include "host/entry_points.h"
#include "host/pin_state.h"

// The chip is made and destroyed through its C entry points, and an object from the first must go
// back through the second.
extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace checking {

namespace {

using host::PinState;
using mcp23016::BusCondition;

constexpr SimTime time_max = INT64_MAX;
// Times are in picoseconds, so this is 12 us.
constexpr SimTime hold_length = 12000000;

// Adds without signed overflow by stopping at time_max. For a time 5 below time_max and a delta of
// 10, the test compares time_max - 5 with time_max - 10 and gives time_max. delta must not be
// negative, or the subtraction itself could overflow.
SimTime later(SimTime time, SimTime delta) {
    return time > time_max - delta ? time_max : time + delta;
}

// Trace property values worth trying; the low byte counts, bit 2 asks for breaks.
constexpr std::int32_t trace_values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 255, 256, 258, -1, -2};
// 0x100 is true as a whole integer but false once cut to its low byte.
constexpr std::int32_t bool_values[] = {0, 1, -1, 2, 0x100};
// Step treats 1 and 2 specially and RunEvent 2 and 4; the other values must behave like any
// ordinary mode.
constexpr std::int32_t mode_values[] = {0, 1, 2, 3, 4, 5, -1, INT32_MIN, INT32_MAX};
// The clock answers to id 1, and the sampling event is scheduled with 2 or 4; the rest are ids the
// chip never asks for.
constexpr std::int32_t id_values[] = {1, 0, 2, 4, 3, -1, INT32_MIN, INT32_MAX};

// CLOCK values a part may carry, sane and not: zero, negative, tiny, huge, NaN, infinite.
const double clock_values[] = {1000000.0, 3000000.0, 3686400.0, 32768.0, 0.0, -0.0, -1.0,
                               -1e6, 1e-300, 5e-324, 1e300, 1.7976931348623157e308,
                               __builtin_nan(""), __builtin_inf(), -__builtin_inf(), 1e12,
                               2e12, 5e11, 1.0, 1e-3, 2e-8, 1.7e-8};

// Takes the array by reference, so the count comes from its type and a plain pointer does not
// compile.
template <typename T, std::size_t n>
constexpr std::size_t count_of(const T (&)[n]) {
    return n;
}

// What a bus master reads from a register, by the chip's read rule; indices past the file
// read as anything.
std::int32_t read_rule(const std::uint8_t (&regs)[mcp23016::register_count], std::uint8_t index) {
    using namespace mcp23016;
    // Polarity inverts only bits that are inputs: with GP0 at 0x3C, IPOL0 at 0xFF and IODIR0 at
    // 0xF0 the mask is 0xF0 and the read gives 0xCC. The result -1 lies outside the byte range and
    // tells check_event that there is no value to compare.
    switch (index) {
        case GP0: return regs[GP0] ^ (regs[IPOL0] & regs[IODIR0]);
        case GP1: return regs[GP1] ^ (regs[IPOL1] & regs[IODIR1]);
        case IOCON0:
        case IOCON1: return regs[index] & 1;
        default: return index < register_count ? regs[index] : -1;
    }
}

// What a data byte written to a register does, by the chip's write rule: a port register's
// byte goes to its latch, the capture registers and indices past the file keep nothing.
void write_rule(std::uint8_t (&regs)[mcp23016::register_count], std::uint8_t index,
                std::uint8_t value) {
    using namespace mcp23016;
    // All eight bits are stored, even for IOCON0 and IOCON1, whose reads show bit 0 alone.
    switch (index) {
        case GP0: regs[OLAT0] = value; break;
        case GP1: regs[OLAT1] = value; break;
        case OLAT0: case OLAT1: case IPOL0: case IPOL1: case IODIR0: case IODIR1: case IOCON0:
            regs[index] = value;
            break;
        // The copy goes one way: a write to IOCON1 also sets IOCON0, while a write to IOCON0
        // leaves IOCON1 alone.
        case IOCON1:
            regs[IOCON0] = value;
            regs[IOCON1] = value;
            break;
        default: break;
    }
}

}  // namespace

// Keeps the caller's pointer, so the bytes must live as long as the player. The chip exists from
// here on but stays unbound until bind.
EventPlayer::EventPlayer(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    model = static_cast<mcp23016::ExpanderModel*>(createdsimmodel(nullptr, nullptr));
    check(model != nullptr, "createdsimmodel gave no object");
}

EventPlayer::~EventPlayer() { deletedsimmodel(model); }

// Past the end it gives 0 and does not move, so an event whose bytes are cut short still runs to
// completion.
std::uint8_t EventPlayer::byte() { return position_ < size_ ? data_[position_++] : 0; }

// The first byte is the highest: 12 34 56 78 gives 0x12345678, and 12 as the last byte of the
// input gives 0x12000000.
std::uint32_t EventPlayer::word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
}

std::uint64_t EventPlayer::wide() { return static_cast<std::uint64_t>(word()) << 32 | word(); }

// A choice of 0xF0 or more takes four further bytes as any 32-bit value; a lower one picks from
// the table, so with five entries 7 picks entry 2. count must not be 0.
std::int32_t EventPlayer::any_int(const std::int32_t* table, std::size_t count) {
    const std::uint8_t choice = byte();
    if (choice >= 0xF0) return static_cast<std::int32_t>(word());
    return table[choice % count];
}

double EventPlayer::any_clock() {
    const std::uint8_t choice = byte();
    if (choice >= 0xF0) {
        const std::uint64_t bits = wide();
        double value = 0.0;
        // Copies the bit pattern instead of converting the number, so NaNs, infinities and
        // subnormal values can all come up.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return clock_values[choice % count_of(clock_values)];
}

// Mostly forward in small steps; sometimes far, anywhere at all, or at the end of time.
SimTime EventPlayer::next_time() {
    // 0 to 199 moves time on by 0 to 49.75 us in quarter microseconds, and 0 lets two events share
    // one time. 200 to 239 adds up to about 4.29 s.
    const std::uint8_t how = byte();
    if (how < 200) {
        now_ = later(now_, static_cast<SimTime>(how) * 250000);
    } else if (how < 240) {
        now_ = later(now_, static_cast<SimTime>(word()) * 1000);
    } else if (how < 250) {
        // May go backwards or below zero, and later small steps go on from there.
        now_ = static_cast<SimTime>(wide());
    } else {
        // Lands 0 to 30 us before the end of time. From the last two of these points a HOLD pulse
        // of 12 us would run past the end, so its fall is expected at time_max.
        now_ = time_max - static_cast<SimTime>(how - 250) * 6000000;
    }
    return now_;
}

// Has to run before bind, because setup reads the properties. An even first byte binds the chip at
// once, and an odd one leaves it to opcode 14, so events can reach an unbound chip. A property is
// absent when the low two bits of its flag byte are 0, and its value is read from the input even
// then.
void EventPlayer::read_header() {
    bind_first_ = (byte() & 1) == 0;
    for (IntProperty& trace : host.trace) {
        trace.present = (byte() & 3) != 0;
        trace.value = any_int(trace_values, count_of(trace_values));
    }
    host.generate_tpclkout.present = (byte() & 3) != 0;
    host.generate_tpclkout.value = any_int(bool_values, count_of(bool_values));
    host.clock.present = (byte() & 3) != 0;
    host.clock.value = any_clock();
}

// Each round takes at least the opcode's byte, so the loop ends. The result counts the checked
// events, with a successful bind as one of them.
std::uint64_t EventPlayer::play() {
    read_header();
    if (bind_first_) bind();
    while (position_ < size_) play_one();
    return events_;
}

// Works once; a later request is ignored, since the host accepts a single bind.
void EventPlayer::bind() {
    if (host.phase != ChipHost::Phase::Created) return;
    host.bind(model);
    const SimTime half = model->half_period;
    // CLOCK may be zero, negative, infinite or NaN here, and the half period must still come out
    // positive, or the clock's callbacks would never move time on.
    check(half > 0, "half period does not move time on", half);
    check(model->fast_period == 200 * half && model->slow_period == 32000 * half,
          "sampling periods are not 200 and 32000 half periods", model->fast_period,
          model->slow_period);
    for (const SimTime timing : model->drive_timing) check(timing == 0, "drive timing", timing);
    // Taken after setup has finished, as check_event holds later snapshots against it.
    take(bound_);
    ++events_;
}

// The opcode's low four bits choose the event. Steps, callbacks, run events and queries reach the
// chip before bind too, and check_event then demands that it made no host call.
void EventPlayer::play_one() {
    const std::uint8_t opcode = byte();
    const bool bound = host.phase == ChipHost::Phase::Bound;
    Snapshot before;
    switch (opcode % 16) {
        // Level 0 asks pin_event to draw the level from the input.
        case 0: pin_event(pin_s, 0); break;
        case 1: pin_event(pin_sr, 0); break;
        case 2: pin_event(pin_p, 0); break;
        case 3: {
            // A choice of 0xF0 or more puts a full 32-bit value on DI. The prediction uses its low
            // byte, so the chip must ignore the upper bits.
            const std::uint8_t choice = byte();
            host.buses[bus_di].value =
                choice >= 0xF0 ? static_cast<std::int32_t>(word()) : static_cast<std::int32_t>(byte());
            pin_event(pin_di_s, 0);
            break;
        }
        case 4: pin_event(pin_do_s, 0); break;
        case 5: {
            const SimTime time = next_time();
            const std::int32_t mode = any_int(mode_values, count_of(mode_values));
            take(before);
            host.begin_event(time);
            model->on_step(time, mode);
            check_event(Event::Step, before, mode);
            break;
        }
        case 6: {
            const SimTime time = next_time();
            const std::int32_t id = any_int(id_values, count_of(id_values));
            take(before);
            host.begin_event(time);
            model->on_callback(time, id);
            check_event(Event::Callback, before, id);
            break;
        }
        case 7:
            // The clock edge the chip asked for, at its time.
            if (host.callback_pending) {
                // Cleared before the call, because the chip asks for the next edge from inside
                // on_callback and that sets the flag again. Clearing it afterwards would lose the
                // request.
                host.callback_pending = false;
                const SimTime time = host.callback_time;
                now_ = time;
                take(before);
                host.begin_event(time);
                model->on_callback(time, host.callback_id);
                check_event(Event::Callback, before, host.callback_id);
            }
            break;
        case 8: {
            // A sample goes only to a bound chip, and the prediction for it has no unbound case.
            if (!bound) break;
            SimTime time = 0;
            std::int32_t id = 0;
            host::ModelHandler handler = host.periodic_handler;
            if (host.periodic_scheduled && (byte() & 1) == 0) {
                // The next period of the sampling event the chip scheduled.
                time = host.periodic_next;
                id = host.periodic_id;
                // Moved on before the call and held at time_max, where further samples repeat at
                // the same time.
                host.periodic_next = later(time, host.periodic_period);
                now_ = time;
            } else {
                time = next_time();
                id = any_int(id_values, count_of(id_values));
                // Until a start has scheduled sampling the host has no handler, so on_sample is
                // called directly, with a drawn time and id. The cast to the base class's member
                // type is valid because the object called is an ExpanderModel.
                handler = static_cast<host::ModelHandler>(&mcp23016::ExpanderModel::on_sample);
            }
            take(before);
            host.begin_event(time);
            (static_cast<host::ModelInterface*>(model)->*handler)(time, id);
            check_event(Event::Sample, before, id);
            break;
        }
        case 9: {
            const std::int32_t mode = any_int(mode_values, count_of(mode_values));
            take(before);
            host.begin_event(now_);
            model->on_run_event(mode);
            check_event(Event::RunEvent, before, mode);
            break;
        }
        case 10:
            // The circuit moves the port pins; the chip sees them at its next step.
            host.buses[bus_gp0].value = static_cast<std::int32_t>(word());
            // Nothing is checked here, since the chip is not called. A step in any mode but 1
            // loads the low byte of both buses.
            host.buses[bus_gp1].value = static_cast<std::int32_t>(word());
            break;
        case 11: {
            const std::int32_t value = static_cast<std::int32_t>(word());
            const SimTime time = static_cast<SimTime>(wide());
            // One snapshot and one record span the four calls below, so none of them may change
            // the chip's state or drive a pin.
            take(before);
            host.begin_event(time);
            check(model->probe(value) == 1, "probe");
            model->on_notice(time, value);
            check(model->on_query(time, value) == 0, "on_query");
            check(model->on_final_query(value) == 0, "on_final_query");
            check_event(Event::Query, before, 0);
            break;
        }
        case 12: write_transaction(); break;
        case 13: read_transaction(); break;
        case 14: bind(); break;
        // Reached by 15 alone: the byte on DI changes without a strobe, and time moves on.
        default:
            host.buses[bus_di].value = static_cast<std::int32_t>(byte());
            next_time();
            break;
    }
}

// One change on an input pin to any level: high, low, or neither (a pin the host cannot
// call either way).
void EventPlayer::pin_event(int pin, std::int32_t level) {
    if (host.phase != ChipHost::Phase::Bound) {
        // Uses up the level and time a bound chip's event would take, so the opcodes after it
        // start at the same bytes either way.
        byte();
        next_time();
        return;  // no handler registered yet: the host has nothing to call
    }
    if (level == 0) {
        // Remainder 0 is high, 1 low and 2 neither. In the last case the handler still runs, and
        // the prediction is that nothing changes.
        const std::uint8_t choice = byte();
        level = choice % 3 == 0 ? 1 : choice % 3 == 1 ? -1 : 0;
    }
    const SimTime time = next_time();
    Event event = Event::Start;
    switch (pin) {
        case pin_s: event = Event::Start; break;
        case pin_sr: event = Event::RepeatedStart; break;
        case pin_p: event = Event::Stop; break;
        case pin_di_s: event = Event::WriteStrobe; break;
        default: event = Event::ReadStrobe; break;
    }
    Snapshot before;
    take(before);
    // The handler's value is just the reading position, a number that varies between events; the
    // prediction is made from the level and not from it.
    host.change_pin(pin, level, time, static_cast<std::int32_t>(position_));
    check_event(event, before, level);
}

// One pin change of a transaction, 10 us after the one before, checked like any event.
void EventPlayer::change(int pin, std::int32_t level, Event event) {
    // 10 us is less than the 12 us of a HOLD pulse, so the next edge arrives before the fall of
    // HOLD is due.
    now_ = later(now_, 10000000);
    Snapshot before;
    take(before);
    host.change_pin(pin, level, now_, 0);
    check_event(event, before, level);
}

// S, a command, up to seven data bytes with the strobe falling after each, P.
void EventPlayer::write_transaction() {
    // Returns before taking any bytes, unlike pin_event, so its operands are then read as opcodes.
    if (host.phase != ChipHost::Phase::Bound) return;
    const std::uint8_t command = byte();
    const int count = byte() % 8;
    change(pin_s, 1, Event::Start);
    change(pin_s, -1, Event::Start);
    host.buses[bus_di].value = command;
    // This byte is a command only if command_seen is 0. After loose pin events without a stop it
    // counts as data, and check_event follows the chip's flag, not the transaction's plan.
    change(pin_di_s, 1, Event::WriteStrobe);
    change(pin_di_s, -1, Event::WriteStrobe);
    for (int i = 0; i < count; ++i) {
        host.buses[bus_di].value = byte();
        change(pin_di_s, 1, Event::WriteStrobe);
        change(pin_di_s, -1, Event::WriteStrobe);
    }
    change(pin_p, 1, Event::Stop);
    change(pin_p, -1, Event::Stop);
}

// S, a command, SR, up to seven bytes read, P.
void EventPlayer::read_transaction() {
    if (host.phase != ChipHost::Phase::Bound) return;
    const std::uint8_t command = byte();
    const int count = byte() % 8;
    change(pin_s, 1, Event::Start);
    host.buses[bus_di].value = command;
    change(pin_di_s, 1, Event::WriteStrobe);
    change(pin_di_s, -1, Event::WriteStrobe);
    // A repeated start leaves the command and pair_toggle alone, so after a fresh command the
    // first read comes from the register it named.
    change(pin_sr, 1, Event::RepeatedStart);
    for (int i = 0; i < count; ++i) {
        change(pin_do_s, 1, Event::ReadStrobe);
        change(pin_do_s, -1, Event::ReadStrobe);
    }
    // S, SR and P are not lowered in this transaction. That does not block the next one, as
    // change_pin calls the handler whether or not the level differs.
    change(pin_p, 1, Event::Stop);
}

// Only copies fields and calls nothing, so a snapshot adds no host call to the record.
void EventPlayer::take(Snapshot& s) const {
    const mcp23016::ExpanderModel& m = *model;
    // The 15 handles listed here are followed by eight pins of each port at 15 and 23. Entries 31
    // to 33 stay null in every snapshot and compare equal.
    void* handles[34] = {m.instance, m.circuit, m.pin_di_s, m.pin_do_s, m.pin_s, m.pin_sr,
                         m.pin_p, m.pin_tp, m.pin_int, m.pin_hold, m.bus_di, m.bus_do,
                         m.bus_gp0, m.bus_gp1, m.popup};
    for (int i = 0; i < 8; ++i) {
        handles[15 + i] = m.gp0_pins[i];
        handles[23 + i] = m.gp1_pins[i];
    }
    std::memcpy(s.handles, handles, sizeof handles);
    std::memcpy(s.drive_timing, m.drive_timing, sizeof s.drive_timing);
    s.slow_period = m.slow_period;
    s.fast_period = m.fast_period;
    s.half_period = m.half_period;
    s.tp_enabled = m.tp_enabled;
    s.traces[0] = m.trace_main;
    s.traces[1] = m.trace_intr;
    s.traces[2] = m.trace_wr;
    s.traces[3] = m.trace_rd;
    s.bus_condition = m.bus_condition;
    std::memcpy(s.regs, m.regs, sizeof s.regs);
    s.command = m.command;
    s.pointer = m.pointer;
    s.data_byte = m.data_byte;
    s.gp0_reference = m.gp0_reference;
    s.gp1_reference = m.gp1_reference;
    s.int_asserted = m.int_asserted;
    s.tp_level = m.tp_level;
    s.command_seen = m.command_seen;
    s.pair_toggle = m.pair_toggle;
    std::memcpy(s.change_pending, m.change_pending, sizeof s.change_pending);
    std::memcpy(s.change_reported, m.change_reported, sizeof s.change_reported);
}

// Works out what the event may have done from the state before it, and compares the whole
// chip with that: a field that moved without cause is a fault.
void EventPlayer::check_event(Event event, const Snapshot& before, std::int32_t detail) {
    using namespace mcp23016;
    ++events_;
    const EventRecord& did = host.last;
    const SimTime time = host.event_time;
    // Each case below alters only the fields its event may move; the others must still equal the
    // state before.
    Snapshot want = before;
    Snapshot got;
    take(got);

    const bool bound = host.phase == ChipHost::Phase::Bound;
    check(bound || did.host_calls == 0, "host called before bind");
    // Strobes have an effect only after a start or repeated start and before the stop.
    const bool open = before.bus_condition == BusCondition::Start ||
                      before.bus_condition == BusCondition::RepeatedStart;
    // Data bytes alternate within a register pair and do not run on through the file: after
    // command 6 they go to 6, 7, 6, 7. The first uses the command itself, and flipping bit 0 gives
    // each next one.
    const auto next_pointer = [&]() {
        return before.pair_toggle == 0 ? before.command
                                       : static_cast<std::uint8_t>(before.pointer ^ 1u);
    };
    const auto expect_hold_pulse = [&]() {
        check(did.hold_drives == 2, "falling strobe without one HOLD pulse", did.hold_drives);
        check(did.hold_state[0] == PinState::DriveHigh && did.hold_time[0] == time,
              "HOLD pulse does not rise at the strobe", did.hold_time[0], time);
        check(did.hold_state[1] == PinState::DriveLow &&
                  did.hold_time[1] == later(time, hold_length),
              "HOLD pulse does not fall 12 us later", did.hold_time[1], time);
    };
    // The expected counts start at 0, so a case that leaves one alone says that the event must not
    // drive that output.
    int hold_pulses = 0;
    int port_drives = 0;
    int do_drives = 0;
    int int_drives = 0;
    int tp_drives = 0;

    switch (event) {
        case Event::Start:
            if (detail == 1) want.bus_condition = BusCondition::Start;
            break;
        case Event::RepeatedStart:
            if (detail == 1) want.bus_condition = BusCondition::RepeatedStart;
            break;
        case Event::Stop:
            if (detail == 1) {
                want.bus_condition = BusCondition::Stop;
                // With the flag cleared, the first strobe of the next transfer is a command again.
                // pair_toggle stays as it is until that command resets it.
                want.command_seen = 0;
            }
            break;
        case Event::WriteStrobe: {
            const auto byte_on_di = static_cast<std::uint8_t>(host.buses[bus_di].value);
            if (detail == 1 && open && before.command_seen == 0) {
                want.command = byte_on_di;
                want.pointer = byte_on_di;
                want.pair_toggle = 0;
                want.command_seen = 1;
            } else if (detail == 1 && open) {
                want.pointer = next_pointer();
                want.data_byte = byte_on_di;
                // Uses the pointer just predicted, so that assignment has to come first.
                write_rule(want.regs, want.pointer, byte_on_di);
                want.pair_toggle = before.pair_toggle == 0 ? 1 : 0;
                // Every data byte drives all sixteen port pins, even one sent to a register that
                // keeps nothing.
                port_drives = 16;
            } else if (detail == -1 && open) {
                hold_pulses = 1;
                expect_hold_pulse();
            }
            break;
        }
        case Event::ReadStrobe:
            if (detail == 1 && open) {
                want.pointer = next_pointer();
                const std::int32_t expected = read_rule(before.regs, want.pointer);
                check(did.do_drives == 1, "read without DO driven", did.do_drives);
                // Without a prediction any byte is accepted, and data_byte below is then expected
                // to hold the low byte of what was driven.
                check(expected < 0 || did.do_value == expected, "read returned a wrong byte",
                      did.do_value, expected);
                if (want.pointer == IOCON0 || want.pointer == IOCON1) {
                    check(did.do_value <= 1, "control register read more than bit 0",
                          did.do_value);
                }
                want.data_byte = static_cast<std::uint8_t>(did.do_value);
                // The reference takes the raw port value, not the byte sent with polarity applied,
                // because sampling compares raw values.
                if (want.pointer == GP0) want.gp0_reference = before.regs[GP0];
                if (want.pointer == GP1) want.gp1_reference = before.regs[GP1];
                // A capture register's read clears the flags but leaves the reference, so a port
                // that still differs is pending again at the next sample. int_asserted and the INT
                // pin do not move before that sample either.
                if (want.pointer == GP0 || want.pointer == INTCAP0) {
                    want.change_pending[0] = 0;
                    want.change_reported[0] = 0;
                }
                if (want.pointer == GP1 || want.pointer == INTCAP1) {
                    want.change_pending[1] = 0;
                    want.change_reported[1] = 0;
                }
                want.pair_toggle = before.pair_toggle == 0 ? 1 : 0;
                do_drives = 1;
            } else if (detail == -1 && open) {
                hold_pulses = 1;
                expect_hold_pulse();
            }
            break;
        case Event::Step:
            if (!bound) break;
            if (detail == 1) {
                check(did.periodic_scheduled == 1, "start without one sampling event");
                // Fast sampling needs the whole register to equal 1. A stored 3 reads back as 1 by
                // the read rule and still gives the slow period with id 4.
                const bool fast = before.regs[IOCON0] == 1;
                check(host.periodic_id == (fast ? 2 : 4), "sampling id", host.periodic_id);
                check(host.periodic_period == (fast ? before.fast_period : before.slow_period),
                      "sampling period", host.periodic_period);
                check(did.callbacks_scheduled == (before.tp_enabled != 0 ? 1 : 0),
                      "clock start", did.callbacks_scheduled);
            } else {
                want.regs[GP0] = static_cast<std::uint8_t>(host.buses[bus_gp0].value);
                want.regs[GP1] = static_cast<std::uint8_t>(host.buses[bus_gp1].value);
                // Mode 2 also makes the new port values the reference, so a sample right after it
                // finds no change.
                if (detail == 2) {
                    want.gp0_reference = want.regs[GP0];
                    want.gp1_reference = want.regs[GP1];
                }
            }
            break;
        case Event::Callback:
            if (bound && detail == 1 && before.tp_enabled != 0) {
                tp_drives = 1;
                // tp_level holds the level of the coming edge: at 1 the chip drives TP high and
                // then stores 0 for the next callback.
                check(did.tp_state == (before.tp_level != 0 ? PinState::DriveHigh
                                                            : PinState::DriveLow),
                      "TP edge of the wrong level");
                check(did.callbacks_scheduled == 1, "clock edge without the next one");
                want.tp_level = before.tp_level == 0 ? 1 : 0;
            }
            break;
        case Event::Sample: {
            const std::uint8_t references[2] = {before.gp0_reference, before.gp1_reference};
            for (int port = 0; port < 2; ++port) {
                const std::uint8_t value = before.regs[GP0 + port];
                // Only input bits count. With a value of 0x05, a reference of 0x01 and IODIR at
                // 0xFF the difference is 0x04, and INTCAP takes the whole 0x05; with IODIR at 0xFB
                // the same difference is masked out.
                if (((value ^ references[port]) & before.regs[IODIR0 + port]) != 0) {
                    want.regs[INTCAP0 + port] = value;
                    want.change_pending[port] = 1;
                    want.change_reported[port] = 1;
                } else {
                    // A port back at its reference stops being pending without a read.
                    // change_reported and the captured value remain, and the flag waits for a read
                    // of GP or INTCAP.
                    want.change_pending[port] = 0;
                }
            }
            want.int_asserted = want.change_pending[0] | want.change_pending[1];
            // INT is driven at each sample, even when its state stays the same.
            int_drives = 1;
            check(did.int_state == (want.int_asserted != 0 ? PinState::IntActive
                                                            : PinState::Released),
                  "INT does not follow the pending changes");
            break;
        }
        case Event::RunEvent:
            check(did.popup_prints == ((bound && (detail == 2 || detail == 4)) ? 1 : 0),
                  "popup refresh", did.popup_prints);
            break;
        case Event::Query: break;
    }

    // A pulse is two drives, so one predicted pulse means exactly two and none means zero.
    check(did.hold_drives == 2 * hold_pulses, "HOLD driven without a falling strobe",
          did.hold_drives);
    check(did.port_drives == port_drives, "port pins driven", did.port_drives, port_drives);
    check(did.do_drives == do_drives, "DO driven", did.do_drives, do_drives);
    check(did.int_drives == int_drives, "INT driven", did.int_drives, int_drives);
    check(did.tp_drives == tp_drives, "TP driven", did.tp_drives, tp_drives);
    check(event == Event::Step || did.periodic_scheduled == 0, "sampling scheduled outside a start");
    check(event == Event::Step || event == Event::Callback || did.callbacks_scheduled == 0,
          "callback scheduled outside the clock");

    // Setup's fields stay as setup left them.
    if (bound) {
        check(std::memcmp(got.handles, bound_.handles, sizeof got.handles) == 0, "a handle moved");
        check(std::memcmp(got.drive_timing, bound_.drive_timing, sizeof got.drive_timing) == 0,
              "drive timing moved");
        check(got.slow_period == bound_.slow_period && got.fast_period == bound_.fast_period &&
                  got.half_period == bound_.half_period,
              "a period moved");
        check(got.tp_enabled == bound_.tp_enabled, "tp_enabled moved");
        for (int i = 0; i < 4; ++i) {
            // Trace channels are compared field by field, so padding bytes, whose contents are
            // unspecified, cannot cause a false alarm.
            const TraceChannel& a = got.traces[i];
            const TraceChannel& b = bound_.traces[i];
            check(a.instance == b.instance && a.circuit == b.circuit && a.prefix == b.prefix &&
                      a.level == b.level && a.break_enabled == b.break_enabled,
                  "a trace channel moved", i);
        }
    }

    // INTCAP0 and INTCAP1 change only when the ports are sampled.
    if (event != Event::Sample) {
        check(got.regs[INTCAP0] == before.regs[INTCAP0] && got.regs[INTCAP1] == before.regs[INTCAP1],
              "a capture register changed outside sampling");
    }
    for (unsigned i = 0; i < register_count; ++i) {
        check(got.regs[i] == want.regs[i], "register", i, got.regs[i]);
    }
    // These comparisons also run before bind, so a call to an unbound chip must leave its state as
    // it was.
    check(got.bus_condition == want.bus_condition, "bus_condition",
          static_cast<int>(got.bus_condition), static_cast<int>(want.bus_condition));
    check(got.command == want.command, "command", got.command, want.command);
    check(got.pointer == want.pointer, "pointer", got.pointer, want.pointer);
    check(got.data_byte == want.data_byte, "data_byte", got.data_byte, want.data_byte);
    check(got.gp0_reference == want.gp0_reference, "gp0_reference", got.gp0_reference,
          want.gp0_reference);
    check(got.gp1_reference == want.gp1_reference, "gp1_reference", got.gp1_reference,
          want.gp1_reference);
    check(got.int_asserted == want.int_asserted, "int_asserted", got.int_asserted,
          want.int_asserted);
    check(got.tp_level == want.tp_level, "tp_level", got.tp_level, want.tp_level);
    check(got.command_seen == want.command_seen, "command_seen", got.command_seen,
          want.command_seen);
    check(got.pair_toggle == want.pair_toggle, "pair_toggle", got.pair_toggle, want.pair_toggle);
    for (int port = 0; port < 2; ++port) {
        check(got.change_pending[port] == want.change_pending[port], "change_pending", port);
        check(got.change_reported[port] == want.change_reported[port], "change_reported", port);
    }
}

}  // namespace checking
