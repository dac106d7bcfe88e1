#pragma once

#include <cstdint>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "host/model_interface.h"
#include "host/sim_time.h"
#include "model/bus_condition.h"
#include "registers/register_index.h"
#include "trace/trace_channel.h"

namespace mcp23016 {

using host::SimTime;

// One placed MCP23016. The whole chip state lives in these plain fields; the host owns every
// handle kept here, so nothing is cleaned up when the object goes.
class ExpanderModel final : public host::ModelInterface {
public:
    ExpanderModel() noexcept;  // the registers at their reset values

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

    BusCondition bus_condition = BusCondition::None;
    SimTime drive_timing[3] = {0, 0, 0};  // passed to every port pin drive; always zero
    SimTime slow_period = 0;
    SimTime fast_period = 0;
    SimTime half_period = 0;

    std::uint8_t regs[register_count] = {};
    // Both start on GP0 so a read before any command byte stays inside the register file.
    std::uint8_t command = 0;
    std::uint8_t pointer = 0;
    std::int32_t int_asserted = 0;
    std::int32_t tp_level = 0;
    std::int32_t tp_enabled = 0;
    std::int32_t command_seen = 0;
    std::uint8_t data_byte = 0;
    std::uint8_t gp0_reference = 0;
    std::uint8_t gp1_reference = 0;
    std::int32_t pair_toggle = 0;
    std::int32_t change_pending[2] = {0, 0};
    std::int32_t change_reported[2] = {0, 0};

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

    // The register file's rules for every data byte of a transaction (bus/register_access.cpp).
    void write_register(std::uint8_t index, std::uint8_t value);
    std::uint8_t read_register(std::uint8_t index);

    // Sets one port's eight pins from its direction and latch bytes (ports/port_drive.cpp).
    void drive_port(SimTime time, std::uint8_t direction, std::uint8_t latch,
                    host::HostPin* const (&pins)[8]);

private:
    bool bound() const { return circuit != nullptr; }
    bool transaction_open() const {
        return bus_condition == BusCondition::Start ||
               bus_condition == BusCondition::RepeatedStart;
    }
    void step_pointer();
    void pulse_hold(SimTime time);
    void sample_port(unsigned port);
    void start_clock(SimTime time);
    void start_sampling(SimTime time);
    void derive_periods(double clock_hz);
};

}  // namespace mcp23016
