#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

namespace {

// Event ids handed to schedule_periodic; on_sample treats both alike.
constexpr std::int32_t fast_sampling_id = 2;
constexpr std::int32_t slow_sampling_id = 4;

struct PortSampling {
    std::uint8_t capture_register;
    const char* capture_line;
};

constexpr PortSampling sampled_ports[2] = {
    {INTCAP0, "Port GP0 is changed. An interrupt is captured"},
    {INTCAP1, "Port GP1 is changed. An interrupt is captured"},
};

// The two ports' bytes of one kind side by side, port 0 in the low byte, so that one
// comparison covers both ports.
std::uint16_t port_pair(std::uint8_t port0, std::uint8_t port1) {
    return static_cast<std::uint16_t>(port0 | port1 << 8);
}

// One port's part of a sampling event in which some input moved: a moved port is captured,
// value being its byte as last loaded, and its change kept pending. Answers whether the
// port's change is fresh, not yet reported; the caller reports it once both ports are done.
// Flags are worked out rather than branched on: GCC then lays the event in which ports stay
// moved out straight to the INT drive, where branches cost it three taken jumps.
bool sample_port(ExpanderModel& model, int port, std::uint8_t moved, std::uint8_t value) {
    const std::int32_t pending = moved != 0 ? 1 : 0;
    std::uint8_t& capture = model.regs[sampled_ports[port].capture_register];
    capture = pending != 0 ? value : capture;
    model.change_pending[port] = pending;
    return (pending & (model.change_reported[port] == 0 ? 1 : 0)) != 0;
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
    // The inputs of both ports, as last loaded, that differ from their references; outputs
    // are not compared.
    const std::uint16_t ports = port_pair(regs[GP0], regs[GP1]);
    const auto moved = static_cast<std::uint16_t>(
        (ports ^ port_pair(gp0_reference, gp1_reference)) & port_pair(regs[IODIR0], regs[IODIR1]));
    if (moved == 0) [[likely]] {  // most events find both ports as they were
        change_pending[0] = 0;
        change_pending[1] = 0;
        int_asserted = 0;
        drive_int(time);
        return;
    }
    const bool fresh0 = sample_port(*this, 0, static_cast<std::uint8_t>(moved),
                                    static_cast<std::uint8_t>(ports));
    const bool fresh1 = sample_port(*this, 1, static_cast<std::uint8_t>(moved >> 8),
                                    static_cast<std::uint8_t>(ports >> 8));
    int_asserted = 1;  // a port moved, so a change is pending
    if (fresh0 || fresh1) [[unlikely]] {
        // Dealt with once, whether or not the channel writes the line.
        change_reported[0] |= fresh0 ? 1 : 0;
        change_reported[1] |= fresh1 ? 1 : 0;
        if (trace_intr.level >= trace_threshold) {
            report_captures(time, fresh0, fresh1);
            return;
        }
    }
    drive_int(time);
}

// The lines of the changes a sampling event found first, port by port, before INT moves.
void ExpanderModel::report_captures(SimTime time, bool fresh0, bool fresh1) {
    if (fresh0) {
        trace_intr.print(sampled_ports[0].capture_line);
    }
    if (fresh1) {
        trace_intr.print(sampled_ports[1].capture_line);
    }
    drive_int(time);
}

void ExpanderModel::drive_int(SimTime time) {
    pin_int->set_state(time, 0, 0,
                       int_asserted != 0 ? host::PinState::IntActive : host::PinState::Released);
}

}  // namespace mcp23016
