#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

namespace {

// Event ids handed to schedule_periodic; on_sample treats both alike.
constexpr std::int32_t fast_sampling_id = 2;
constexpr std::int32_t slow_sampling_id = 4;

struct PortSampling {
    std::uint8_t port_register;
    std::uint8_t direction_register;
    std::uint8_t capture_register;
    const char* capture_line;
};

constexpr PortSampling sampled_ports[2] = {
    {GP0, IODIR0, INTCAP0, "Port GP0 is changed. An interrupt is captured"},
    {GP1, IODIR1, INTCAP1, "Port GP1 is changed. An interrupt is captured"},
};

// One port's comparison of its inputs, as last loaded, with its reference; answers whether a
// change is pending after it. The caller uses the answer rather than reading change_pending
// back: a wide load of both flags just after a narrow store of one is expensive.
std::int32_t sample_port(ExpanderModel& model, int port, std::uint8_t reference) {
    const PortSampling& sampled = sampled_ports[port];
    const std::uint8_t value = model.regs[sampled.port_register];
    if (((value ^ reference) & model.regs[sampled.direction_register]) == 0) {
        model.change_pending[port] = 0;
        return 0;
    }
    model.regs[sampled.capture_register] = value;
    model.change_pending[port] = 1;
    if (model.change_reported[port] == 0) {
        if (model.trace_intr.level >= trace_threshold) {
            model.trace_intr.print(sampled.capture_line);
        }
        model.change_reported[port] = 1;
    }
    return 1;
}

}  // namespace

// The host calls this when the circuit's pins have settled: mode 1 starts the chip's timing,
// mode 2 takes the ports as they stand as the references for change detection, and every
// other mode just loads the ports.
void ExpanderModel::on_step(SimTime time, std::int32_t mode) {
    if (!bound()) {
        return;
    }
    if (mode == 1) {
        start_clock(time);
        start_sampling(time);
        return;
    }
    regs[GP0] = static_cast<std::uint8_t>(bus_gp0->read_value());
    if (mode == 2) {
        gp0_reference = regs[GP0];
    }
    regs[GP1] = static_cast<std::uint8_t>(bus_gp1->read_value());
    if (mode == 2) {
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

// Compares each port's inputs, as last loaded, with its reference; a difference is captured
// and holds INT active until the bus master reads the port or its capture register.
void ExpanderModel::on_sample(SimTime time, std::int32_t) {
    const std::uint8_t reference0 = gp0_reference;
    const std::uint8_t reference1 = gp1_reference;
    const std::int32_t pending0 = sample_port(*this, 0, reference0);
    const std::int32_t pending1 = sample_port(*this, 1, reference1);
    int_asserted = (pending0 | pending1) != 0 ? 1 : 0;
    pin_int->set_state(time, 0, 0,
                       int_asserted != 0 ? host::PinState::IntActive : host::PinState::Released);
}

}  // namespace mcp23016
