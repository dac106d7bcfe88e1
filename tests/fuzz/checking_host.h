#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "model/expander_model.h"

namespace checking {

using host::SimTime;

// A host that checks every call the chip makes against what a host may rely on, and stops
// the process with a message at the first call that breaks a rule (a fuzzer reports that as
// a finding). It keeps everything in fixed arrays and allocates nothing itself, so the
// allocation test can run the chip against it too.

[[noreturn]] void fail(const char* what, long long a = 0, long long b = 0);
inline void check(bool ok, const char* what, long long a = 0, long long b = 0) {
    if (!ok) fail(what, a, b);
}

class ChipHost;

// The pins in the order the chip looks them up.
enum PinIndex : int {
    pin_di_s,
    pin_do_s,
    pin_s,
    pin_sr,
    pin_p,
    pin_tp,
    pin_int,
    pin_hold,
    pin_gp0_first,
    pin_gp1_first = pin_gp0_first + 8,
    pin_count = pin_gp1_first + 8,
};

enum BusIndex : int { bus_gp0, bus_gp1, bus_do, bus_di, bus_count };

class Pin final : public host::HostPin {
public:
    std::int32_t is_high() override;
    std::int32_t is_low() override;
    void set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) override;
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c,
                         host::PinState state) override;
    void set_change_handler(host::ModelInterface* model, host::ModelHandler handler) override;

    ChipHost* owner = nullptr;
    int index = 0;
    std::int32_t level = 0;  // 1 high, -1 low, 0 neither
    host::ModelInterface* handler_model = nullptr;
    host::ModelHandler handler = nullptr;
};

class Bus final : public host::HostBus {
public:
    void attach_model(host::ModelInterface* model, std::int32_t flags) override;
    void drive_value(SimTime time, std::int32_t value) override;
    std::int32_t read_value() override;

    ChipHost* owner = nullptr;
    int index = 0;
    std::int32_t value = 0;  // what read_value answers; any 32-bit value
};

class Popup final : public host::HostPopup {
public:
    void print(const char* format, ...) override;
    ChipHost* owner = nullptr;
};

// A part property as the host holds it: absent, or a value.
struct IntProperty {
    bool present = false;
    std::int32_t value = 0;
};
struct RealProperty {
    bool present = false;
    double value = 0.0;
};

// What the chip did during one host event, for the checks that follow it.
struct EventRecord {
    int host_calls = 0;
    int port_drives = 0;     // set_state_timed calls
    int do_drives = 0;
    std::int32_t do_value = 0;
    int int_drives = 0;
    host::PinState int_state = host::PinState::Released;
    int tp_drives = 0;
    host::PinState tp_state = host::PinState::Released;
    int hold_drives = 0;
    SimTime hold_time[2] = {0, 0};
    host::PinState hold_state[2] = {host::PinState::Released, host::PinState::Released};
    int callbacks_scheduled = 0;
    int periodic_scheduled = 0;
    int log_lines = 0;
    int breaks = 0;
    int popup_prints = 0;
};

class ChipHost final : public host::HostInstance, public host::HostCircuit {
public:
    enum class Phase { Created, Binding, Bound };

    ChipHost();
    ChipHost(const ChipHost&) = delete;
    ChipHost& operator=(const ChipHost&) = delete;

    // HostInstance
    double read_real_property(const char* name, double default_value) override;
    std::int32_t read_bool_property(const char* name, std::int32_t default_value) override;
    std::int32_t read_int_property(const char* name, std::int32_t default_value) override;
    host::HostPin* find_pin(const char* name, std::int32_t flags) override;
    host::HostPopup* create_popup(host::PopupDescriptor* descriptor) override;
    host::HostBus* find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                            std::int32_t flags) override;
    void log_message(std::int32_t kind, const char* format, va_list args) override;

    // HostCircuit
    void schedule_callback(SimTime time, host::ModelInterface* model, std::int32_t id) override;
    void break_simulation(host::HostInstance* instance, const char* text) override;
    void* schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                            host::ModelHandler handler, std::int32_t id) override;

    // Driving the chip. Each of these is one host event at `time`; the record of what the
    // chip did is in `last`.
    void bind(mcp23016::ExpanderModel* model);
    void begin_event(SimTime time);
    // Sets the pin's level and calls the handler the chip registered on it, if any.
    void change_pin(int index, std::int32_t level, SimTime time, std::int32_t value);

    // Properties the part offers; set before bind.
    IntProperty trace[4];  // TRACE, TRACE_INTR, TRACE_WR, TRACE_RD
    IntProperty generate_tpclkout;
    RealProperty clock;

    Pin pins[pin_count];
    Bus buses[bus_count];
    Popup popup;

    Phase phase = Phase::Created;
    mcp23016::ExpanderModel* model = nullptr;
    SimTime event_time = 0;
    EventRecord last;

    // The latest clock callback and periodic sampling event the chip asked for.
    bool callback_pending = false;
    SimTime callback_time = 0;
    std::int32_t callback_id = 0;
    bool periodic_scheduled = false;
    host::ModelHandler periodic_handler = nullptr;
    SimTime periodic_next = 0;
    SimTime periodic_period = 0;
    std::int32_t periodic_id = 0;

    // Totals over the chip's life.
    std::uint64_t total_log_lines = 0;
    std::uint64_t total_breaks = 0;

    char last_log_line[2048] = {};

    // Every call of the chip passes here first.
    void count_call();
};

}  // namespace checking
