#include "host/host_codes.h"
#include "host/pin_state.h"
#include "host/sim_time.h"
#include "model/expander_model.h"
#include "registers/register_table.h"

namespace mcp23016 {

namespace {

// HOLD stretches the master's clock for this long after every falling strobe.
constexpr SimTime hold_pulse_length = host::seconds_to_time(1.2e-05);

}  // namespace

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

// A transaction's first byte names the register, and the first data byte after it goes
// there; every later byte is data for it or its partner, and redrives both ports.
void ExpanderModel::on_write_strobe(SimTime time, std::int32_t) {
    if (pin_di_s->is_high() != 0 && transaction_open()) {
        if (command_seen == 0) {
            command = static_cast<std::uint8_t>(bus_di->read_value());
            pointer = command;
            pair_toggle = 0;
            command_seen = 1;
            return;
        }
        data_byte = static_cast<std::uint8_t>(bus_di->read_value());
        step_pointer();
        write_register(pointer, data_byte);
        const RegisterEntry* entry = register_at(pointer);
        if (entry != nullptr && entry->write_line != nullptr &&
            trace_wr.level >= trace_threshold) {
            trace_wr.print(entry->write_line, static_cast<int>(data_byte));
        }
        drive_port(time, regs[IODIR0], regs[OLAT0], gp0_pins);
        drive_port(time, regs[IODIR1], regs[OLAT1], gp1_pins);
        pair_toggle = pair_toggle == 0 ? 1 : 0;
    } else if (pin_di_s->is_low() != 0 && transaction_open()) {
        pulse_hold(time);
    }
}

// A read without a command byte carries on from where earlier transactions left off.
void ExpanderModel::on_read_strobe(SimTime time, std::int32_t) {
    if (pin_do_s->is_high() != 0 && transaction_open()) {
        step_pointer();
        data_byte = read_register(pointer);
        const RegisterEntry* entry = register_at(pointer);
        if (entry != nullptr && entry->read_line != nullptr &&
            trace_rd.level >= trace_threshold) {
            trace_rd.print(entry->read_line, static_cast<int>(data_byte));
        }
        bus_do->drive_value(time, static_cast<std::int32_t>(data_byte));
        pair_toggle = pair_toggle == 0 ? 1 : 0;
    } else if (pin_do_s->is_low() != 0 && transaction_open()) {
        pulse_hold(time);
    }
}

// HOLD high at the falling strobe, low again a pulse length later.
void ExpanderModel::pulse_hold(SimTime time) {
    pin_hold->set_state(time, host::set_state_reserved, host::set_state_reserved,
                        host::PinState::DriveHigh);
    pin_hold->set_state(host::time_after(time, hold_pulse_length), host::set_state_reserved,
                        host::set_state_reserved, host::PinState::DriveLow);
}

}  // namespace mcp23016
