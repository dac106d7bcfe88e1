#include "host/pin_state.h"
#include "model/expander_model.h"
#include "model/time_after.h"
#include "registers/register_rules.h"

namespace mcp23016 {

namespace {

// HOLD stretches the master's clock for this long after every falling strobe.
constexpr SimTime hold_pulse_length = host::seconds_to_time(1.2e-05);

// Write trace lines by pointer; only the latch, polarity and direction registers have one.
const char* write_line_format(std::uint8_t pointer) {
    switch (pointer) {
        case OLAT0: return "OLAT0 was written with $%02X";
        case OLAT1: return "OLAT1 was written with $%02X";
        case IPOL0: return "IPOL0 was written with $%02X";
        case IPOL1: return "IPOL1 was written with $%02X";
        case IODIR0: return "IODIR0 was written with $%02X";
        case IODIR1: return "IODIR1 was written with $%02X";
        default: return nullptr;
    }
}

}  // namespace

// HOLD high at the falling strobe, low again a pulse length later. Inline in both strobe
// handlers, whose frame then serves its two calls as well.
inline void ExpanderModel::pulse_hold(SimTime time) {
    pin_hold->set_state(time, 0, 0, host::PinState::DriveHigh);
    pin_hold->set_state(time_after(time, hold_pulse_length), 0, 0, host::PinState::DriveLow);
}

void ExpanderModel::on_start(SimTime, std::int32_t) {
    if (pin_s->is_high() != 0) {
        bus_condition = BusCondition::Start;
    }
}

void ExpanderModel::on_repeated_start(SimTime, std::int32_t) {
    if (pin_sr->is_high() != 0) {
        bus_condition = BusCondition::RepeatedStart;
    }
}

void ExpanderModel::on_stop(SimTime, std::int32_t) {
    if (pin_p->is_high() != 0) {
        bus_condition = BusCondition::Stop;
        command_seen = 0;
    }
}

// Data bytes alternate between the commanded register and its partner.
void ExpanderModel::step_pointer() {
    pointer = pair_toggle == 0 ? command : partner_of(pointer);
}

void ExpanderModel::on_write_strobe(SimTime time, std::int32_t) {
    if (pin_di_s->is_high() != 0 && transaction_open()) {
        if (command_seen == 0) {
            // A transaction's first byte names the register; its first data byte goes there.
            command = static_cast<std::uint8_t>(bus_di->read_value());
            pointer = command;
            pair_toggle = 0;
            command_seen = 1;
            return;
        }
        data_byte = static_cast<std::uint8_t>(bus_di->read_value());
        step_pointer();
        write_register(pointer, data_byte);
        if (trace_wr.level >= trace_threshold) {
            const char* format = write_line_format(pointer);
            if (format != nullptr) {
                trace_wr.print(format, static_cast<int>(data_byte));
            }
        }
        // The toggle flips before the drives rather than after: the host sees the same
        // calls, and the drives can end the handler.
        pair_toggle = pair_toggle == 0 ? 1 : 0;
        drive_ports(time);
    } else if (pin_di_s->is_low() != 0 && transaction_open()) {
        pulse_hold(time);
    }
}

// A rising strobe's byte is laid out straight through; the falling strobe's HOLD pulse is
// one jump away.
void ExpanderModel::on_read_strobe(SimTime time, std::int32_t) {
    if (pin_do_s->is_high() != 0 && transaction_open()) [[likely]] {
        // A read without a command byte carries on from where earlier transactions left off.
        step_pointer();
        data_byte = read_register(pointer);
        if (trace_rd.level >= trace_threshold) {
            if (pointer == GP0) {
                trace_rd.print("GP0 is read. GP0: $%02X", static_cast<int>(data_byte));
            } else if (pointer == GP1) {
                trace_rd.print("GP1 is read. GP1: $%02X", static_cast<int>(data_byte));
            }
        }
        pair_toggle = pair_toggle == 0 ? 1 : 0;  // before the drive, as for a written byte
        bus_do->drive_value(time, static_cast<std::int32_t>(data_byte));
    } else if (pin_do_s->is_low() != 0 && transaction_open()) {
        pulse_hold(time);
    }
}

}  // namespace mcp23016
