#pragma once

#include <cstdint>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "host/model_interface.h"
#include "host/sim_time.h"
#include "registers/bus_condition.h"
#include "registers/register_index.h"
#include "trace/trace_channel.h"

namespace mcp23016 {

using host::SimTime;

// One placed MCP23016. The whole chip state lives in these plain fields; the host owns every
// handle kept here, so nothing is cleaned up when the object goes.
class alignas(64) ExpanderModel final : public host::ModelInterface {
public:
    // The chip's state comes first, in three 32-byte blocks that sit at the same place in
    // every chip (the object is 64-byte aligned). Where these fields sit moved the hot
    // handlers' times by up to half a nanosecond; of the arrangements measured, this one was
    // the fastest for the sampling events: INT's flag beside the reported flags rather than
    // beside the pending flags or the registers.
    std::uint8_t regs[register_count] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    // Both start on GP0 so a read before any command byte stays inside the register file.
    std::uint8_t command = 0;
    std::uint8_t pointer = 0;
    std::uint8_t data_byte = 0;
    std::int32_t tp_level = 0;
    std::int32_t tp_enabled = 0;

    alignas(32) std::uint8_t gp0_reference = 0;
    std::uint8_t gp1_reference = 0;
    std::int32_t pair_toggle = 0;
    std::int32_t change_pending[2] = {0, 0};
    std::int32_t command_seen = 0;
    BusCondition bus_condition = BusCondition::None;
    SimTime half_period = 0;

    alignas(32) std::int32_t change_reported[2] = {0, 0};
    std::int32_t int_asserted = 0;

    // Host handles, filled by bind_to_host.
    host::HostInstance* instance = nullptr;
    host::HostCircuit* circuit = nullptr;
    host::HostPin* pin_di_s = nullptr;
    host::HostPin* pin_do_s = nullptr;
    host::HostPin* pin_s = nullptr;
    host::HostPin* pin_sr = nullptr;
    host::HostPin* pin_p = nullptr;
    host::HostPin* pin_tp = nullptr;
    host::HostPin* pin_int = nullptr;
    host::HostPin* pin_hold = nullptr;
    host::HostPin* gp0_pins[8] = {};
    host::HostPin* gp1_pins[8] = {};
    host::HostBus* bus_di = nullptr;
    host::HostBus* bus_do = nullptr;
    host::HostBus* bus_gp0 = nullptr;
    host::HostBus* bus_gp1 = nullptr;

    SimTime drive_timing[3] = {0, 0, 0};  // passed to every port pin drive; always zero
    SimTime slow_period = 0;
    SimTime fast_period = 0;

    host::HostPopup* popup = nullptr;

    TraceChannel trace_main = {};
    TraceChannel trace_intr = {};
    TraceChannel trace_wr = {};
    TraceChannel trace_rd = {};

    // The host's operations table.
    std::int32_t probe(std::int32_t value) override;
    void bind_to_host(host::HostInstance* instance, host::HostCircuit* circuit) override;
    void on_run_event(std::int32_t mode) override;
    void on_notice(SimTime time, std::int32_t value) override;
    std::int32_t on_query(SimTime time, std::int32_t value) override;
    void on_step(SimTime time, std::int32_t mode) override;
    void on_callback(SimTime time, std::int32_t id) override;
    std::int32_t on_final_query(std::int32_t value) override;

    // Pin-change handlers of the decoded I2C interface; the value passed is not used.
    void on_start(SimTime time, std::int32_t value);
    void on_repeated_start(SimTime time, std::int32_t value);
    void on_stop(SimTime time, std::int32_t value);
    void on_write_strobe(SimTime time, std::int32_t value);
    void on_read_strobe(SimTime time, std::int32_t value);

    // Periodic port sampling; both rates run it and the id is not used.
    void on_sample(SimTime time, std::int32_t id);

    // Register file rules, applied to every data byte of a transaction; defined inline in
    // registers/register_rules.h.
    inline void write_register(std::uint8_t index, std::uint8_t value);
    inline std::uint8_t read_register(std::uint8_t index);

    // One routine for both ports; pins says which port's eight pins are set. Inline in
    // ports/port_drive.cpp, where drive_ports runs it for both.
    inline void drive_port(SimTime time, std::uint8_t direction, std::uint8_t latch,
                           host::HostPin* const (&pins)[8]);
    void drive_ports(SimTime time);

private:
    bool bound() const { return circuit != nullptr; }
    bool transaction_open() const {
        return bus_condition == BusCondition::Start ||
               bus_condition == BusCondition::RepeatedStart;
    }
    void step_pointer();
    [[gnu::cold, gnu::noinline]] void report_captures(SimTime time, bool fresh0, bool fresh1);
    void drive_int(SimTime time);  // INT as int_asserted stands
    inline void pulse_hold(SimTime time);  // in registers/bus_engine.cpp, its one user
    void start_clock(SimTime time);
    void start_sampling(SimTime time);
    void derive_periods(double clock_hz);
};

}  // namespace mcp23016
