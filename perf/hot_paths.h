#pragma once

// The model's hot paths, each as two loop bodies that make the same host calls in the same
// order: the model's handler, and a floor that makes those calls straight from the loop with
// their arguments worked out beforehand. A model that added nothing to its host calls would
// run as fast as its floor.

#include <cstdint>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_pin.h"
#include "host/model_interface.h"
#include "host/pin_state.h"
#include "model/expander_model.h"

namespace perf {

using host::SimTime;

enum class HotPath : int {
    WrittenByte,    // a data byte written to OLAT0/OLAT1: DI_S rises, both ports driven
    ReadByte,       // a byte read from GP0/GP1: DO_S rises, the byte driven on DO
    FallingStrobe,  // DI_S falls inside a transaction: the HOLD pulse
    SampleQuiet,    // a sampling event that finds no change
    SampleChange,   // a sampling event that captures a change already reported
    ClockEdge,      // one edge of the clock output on TP
    SilentTrace,    // a sampling event that captures a new change; its line's channel is silent
};

constexpr HotPath all_hot_paths[] = {
    HotPath::WrittenByte,  HotPath::ReadByte,  HotPath::FallingStrobe, HotPath::SampleQuiet,
    HotPath::SampleChange, HotPath::ClockEdge, HotPath::SilentTrace,
};

struct HotPathInfo {
    const char* key;    // benchmark names and the instruction counter's argument
    const char* title;  // for tables
};

constexpr HotPathInfo hot_path_info(HotPath path) {
    switch (path) {
        case HotPath::WrittenByte: return {"written_byte", "written data byte"};
        case HotPath::ReadByte: return {"read_byte", "read byte"};
        case HotPath::FallingStrobe: return {"falling_strobe", "falling strobe"};
        case HotPath::SampleQuiet: return {"sample_quiet", "sampling, no change"};
        case HotPath::SampleChange: return {"sample_change", "sampling, change"};
        case HotPath::ClockEdge: return {"clock_edge", "clock edge"};
        case HotPath::SilentTrace: return {"silent_trace", "silent trace test"};
    }
    return {"?", "?"};
}

// Time between two runs of a path body.
constexpr SimTime path_step = 1'000'000;

// The port registers' values while the paths run.
constexpr std::uint8_t port_value = 0x3C;
constexpr std::uint8_t latch_value = 0x5A;
constexpr std::uint8_t port0_direction = 0x0F;  // low half inputs, high half outputs
constexpr std::uint8_t port1_direction = 0x00;  // all outputs

// Everything a floor body needs: the host objects that the bound model holds, and the
// arguments of the calls that the model makes on them in the state arrange() leaves it in.
struct Floor {
    host::ModelInterface* model = nullptr;
    host::HostCircuit* circuit = nullptr;
    host::HostPin* di_s = nullptr;
    host::HostPin* do_s = nullptr;
    host::HostPin* hold = nullptr;
    host::HostPin* tp = nullptr;
    host::HostPin* int_pin = nullptr;
    host::HostPin* port_pins[16] = {};
    host::HostBus* di = nullptr;
    host::HostBus* do_bus = nullptr;
    host::PinState port_states[16] = {};
    SimTime half_period = 0;
    std::int32_t tp_level = 0;  // the next edge's level; the floor flips it as the model does
};

// Pin state that the model gives an output bit, worked out once for the floor.
inline host::PinState port_pin_state(std::uint8_t direction, std::uint8_t latch, unsigned bit) {
    if ((direction >> bit) & 1u) return host::PinState::Released;
    return ((latch >> bit) & 1u) ? host::PinState::DriveHigh : host::PinState::DriveLow;
}

inline Floor floor_for(mcp23016::ExpanderModel& model) {
    Floor floor;
    floor.model = &model;
    floor.circuit = model.circuit;
    floor.di_s = model.pin_di_s;
    floor.do_s = model.pin_do_s;
    floor.hold = model.pin_hold;
    floor.tp = model.pin_tp;
    floor.int_pin = model.pin_int;
    floor.di = model.bus_di;
    floor.do_bus = model.bus_do;
    for (unsigned bit = 0; bit < 8; ++bit) {
        floor.port_pins[bit] = model.gp0_pins[bit];
        floor.port_pins[8 + bit] = model.gp1_pins[bit];
        floor.port_states[bit] = port_pin_state(port0_direction, latch_value, bit);
        floor.port_states[8 + bit] = port_pin_state(port1_direction, latch_value, bit);
    }
    floor.half_period = model.half_period;
    floor.tp_level = model.tp_level;
    return floor;
}

// Binds the model to host and brings it, through its own operations, to the state in which
// every run of the path's body makes the same host calls. Host is any host that offers
// set_int_property(name, value), pin(name).level and bus(name).value: the counting host of
// the benchmarks, or the recording host of the tests.
template <class Host>
void arrange(HotPath path, Host& host, mcp23016::ExpanderModel& model) {
    host.set_int_property("GENERATE_TPCLKOUT", 1);
    model.bind_to_host(&host, &host);

    SimTime time = path_step;
    auto strobe_write = [&](std::uint8_t byte) {
        host.bus("DI").value = byte;
        host.pin("DI_S").level = 1;
        model.on_write_strobe(time += path_step, 1);
        host.pin("DI_S").level = -1;
        model.on_write_strobe(time += path_step, 0);
    };
    auto start = [&] {
        host.pin("P").level = -1;
        host.pin("S").level = 1;
        model.on_start(time += path_step, 1);
    };
    auto stop = [&] {
        host.pin("S").level = -1;
        host.pin("P").level = 1;
        model.on_stop(time += path_step, 1);
    };
    // Ports as inputs read them; both stand at port_value and are taken as the references.
    auto load_ports = [&](std::uint8_t value, std::int32_t mode) {
        host.bus("GP0.").value = value;
        host.bus("GP1.").value = value;
        model.on_step(time += path_step, mode);
    };

    switch (path) {
        case HotPath::WrittenByte:
            // Directions first, then the latches, so that from the second byte on each byte
            // written leaves the registers as they were and drives the same states.
            start();
            strobe_write(mcp23016::IODIR0);
            strobe_write(port0_direction);
            strobe_write(port1_direction);
            stop();
            start();
            strobe_write(mcp23016::OLAT0);
            strobe_write(latch_value);
            strobe_write(latch_value);
            host.bus("DI").value = latch_value;
            host.pin("DI_S").level = 1;
            break;
        case HotPath::ReadByte:
            // Reads alternate GP0 and GP1, the ports' usual reads, which acknowledge too.
            load_ports(port_value, 2);
            start();
            strobe_write(mcp23016::GP0);
            host.pin("DO_S").level = 1;
            break;
        case HotPath::FallingStrobe:
            start();
            host.pin("DI_S").level = -1;
            break;
        case HotPath::SampleQuiet:
            load_ports(port_value, 2);
            model.on_sample(time += path_step, 2);
            break;
        case HotPath::SampleChange:
        case HotPath::SilentTrace:
            // References 0, then the ports move; the first event reports the change.
            load_ports(0x00, 2);
            load_ports(port_value, 3);
            model.on_sample(time += path_step, 2);
            break;
        case HotPath::ClockEdge:
            break;
    }
}

// One run of the path in the model.
template <HotPath path>
inline void model_body(mcp23016::ExpanderModel& model, SimTime time) {
    if constexpr (path == HotPath::WrittenByte) {
        model.on_write_strobe(time, 1);
    } else if constexpr (path == HotPath::ReadByte) {
        model.on_read_strobe(time, 1);
    } else if constexpr (path == HotPath::FallingStrobe) {
        model.on_write_strobe(time, 0);
    } else if constexpr (path == HotPath::SampleQuiet || path == HotPath::SampleChange) {
        model.on_sample(time, 2);
    } else if constexpr (path == HotPath::ClockEdge) {
        model.on_callback(time, 1);
    } else if constexpr (path == HotPath::SilentTrace) {
        // Re-arms the report, as a read of the capture register would, with one store that
        // the floor does not make.
        model.change_reported[0] = 0;
        model.on_sample(time, 2);
    }
}

// The same host calls, in the same order, with the same arguments.
template <HotPath path>
inline void floor_body(Floor& floor, SimTime time) {
    if constexpr (path == HotPath::WrittenByte) {
        floor.di_s->is_high();
        floor.di->read_value();
        for (unsigned pin = 0; pin < 16; ++pin) {
            floor.port_pins[pin]->set_state_timed(time, 0, 0, 0, floor.port_states[pin]);
        }
    } else if constexpr (path == HotPath::ReadByte) {
        floor.do_s->is_high();
        floor.do_bus->drive_value(time, port_value);
    } else if constexpr (path == HotPath::FallingStrobe) {
        floor.di_s->is_high();
        floor.di_s->is_low();
        floor.hold->set_state(time, 0, 0, host::PinState::DriveHigh);
        floor.hold->set_state(time + 12'000'000, 0, 0, host::PinState::DriveLow);
    } else if constexpr (path == HotPath::SampleQuiet) {
        floor.int_pin->set_state(time, 0, 0, host::PinState::Released);
    } else if constexpr (path == HotPath::SampleChange || path == HotPath::SilentTrace) {
        floor.int_pin->set_state(time, 0, 0, host::PinState::IntActive);
    } else if constexpr (path == HotPath::ClockEdge) {
        floor.tp->set_state(time, 0, 0,
                            floor.tp_level != 0 ? host::PinState::DriveHigh
                                                : host::PinState::DriveLow);
        floor.tp_level ^= 1;
        floor.circuit->schedule_callback(time + floor.half_period, floor.model, 1);
    }
}

// The floor's calls made from a function of their own that the loop calls, as a host calls a
// model's handler: the least that any model of the path can cost, its own entry included.
// noipa keeps the compiler from using what it knows of the body at the call, as it cannot
// for a model in another library.
template <HotPath path>
[[gnu::noipa]] void entry_body(Floor& floor, SimTime time) {
    floor_body<path>(floor, time);
}

// Which body of a path runs.
enum class Side : int { Model, Floor, Entry };

template <HotPath path>
inline void run_side(Side side, mcp23016::ExpanderModel& model, Floor& floor, SimTime time) {
    switch (side) {
        case Side::Model: model_body<path>(model, time); break;
        case Side::Floor: floor_body<path>(floor, time); break;
        case Side::Entry: entry_body<path>(floor, time); break;
    }
}

// Runtime dispatch for the instruction counter and the tests.
inline void run_body(HotPath path, Side side, mcp23016::ExpanderModel& model, Floor& floor,
                     SimTime time) {
    switch (path) {
        case HotPath::WrittenByte: run_side<HotPath::WrittenByte>(side, model, floor, time); break;
        case HotPath::ReadByte: run_side<HotPath::ReadByte>(side, model, floor, time); break;
        case HotPath::FallingStrobe:
            run_side<HotPath::FallingStrobe>(side, model, floor, time);
            break;
        case HotPath::SampleQuiet: run_side<HotPath::SampleQuiet>(side, model, floor, time); break;
        case HotPath::SampleChange:
            run_side<HotPath::SampleChange>(side, model, floor, time);
            break;
        case HotPath::ClockEdge: run_side<HotPath::ClockEdge>(side, model, floor, time); break;
        case HotPath::SilentTrace: run_side<HotPath::SilentTrace>(side, model, floor, time); break;
    }
}

}  // namespace perf
