#include "host/host_codes.h"
#include "host/pin_state.h"
#include "model/event_ids.h"
#include "model/expander_model.h"

namespace mcp23016 {

namespace {

constexpr const char* capture_lines[2] = {
    "Port GP0 is changed. An interrupt is captured",
    "Port GP1 is changed. An interrupt is captured",
};

}  // namespace

// The host calls this when the circuit's pins have settled: the start begins the chip's
// timing, and every other mode loads the ports, the references too when the host says the
// settled inputs are the references.
void ExpanderModel::on_step(SimTime time, std::int32_t mode) {
    if (!bound()) {
        return;
    }
    if (mode == host::step_start) {
        start_clock(time);
        start_sampling(time);
        return;
    }
    regs[GP0] = static_cast<std::uint8_t>(bus_gp0->read_value());
    if (mode == host::step_take_references) {
        gp0_reference = regs[GP0];
    }
    regs[GP1] = static_cast<std::uint8_t>(bus_gp1->read_value());
    if (mode == host::step_take_references) {
        gp1_reference = regs[GP1];
    }
}

// IOCON0 is looked at only here: the rate stays as chosen until another start.
void ExpanderModel::start_sampling(SimTime time) {
    const auto handler = static_cast<host::ModelHandler>(&ExpanderModel::on_sample);
    if (regs[IOCON0] == 1) {
        circuit->schedule_periodic(time, fast_period, this, handler, fast_sampling_id);
        if (trace_main.level >= trace_threshold) {
            trace_main.print("Fast sampling rate mode");
        }
    } else {
        circuit->schedule_periodic(time, slow_period, this, handler, slow_sampling_id);
        if (trace_main.level >= trace_threshold) {
            trace_main.print("Slow sampling rate mode");
        }
    }
}

// Compares one port's inputs, as last loaded, with its reference; outputs are not compared.
// A difference is captured, whole, and kept pending; its first sampling reports it once.
void ExpanderModel::sample_port(unsigned port) {
    const std::uint8_t value = regs[GP0 + port];
    const std::uint8_t reference = port == 0 ? gp0_reference : gp1_reference;
    const std::uint8_t inputs = regs[IODIR0 + port];
    if ((value & inputs) == (reference & inputs)) {
        change_pending[port] = 0;
        return;
    }
    regs[INTCAP0 + port] = value;
    change_pending[port] = 1;
    if (change_reported[port] == 0) {
        if (trace_intr.level >= trace_threshold) {
            trace_intr.print(capture_lines[port]);
        }
        change_reported[port] = 1;
    }
}

// INT stays active while a port differs from its reference, until the bus master reads the
// port or its capture register and a sampling event finds it as it was.
void ExpanderModel::on_sample(SimTime time, std::int32_t) {
    sample_port(0);
    sample_port(1);
    int_asserted = change_pending[0] != 0 || change_pending[1] != 0 ? 1 : 0;
    pin_int->set_state(time, host::set_state_reserved, host::set_state_reserved,
                       int_asserted != 0 ? host::PinState::IntActive : host::PinState::Released);
}

}  // namespace mcp23016
