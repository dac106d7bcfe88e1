#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"

namespace testing_host {

using host::SimTime;

// A host for one placed MCP23016 part, the base of every host the tests, the fuzzers and the
// benchmarks give the chip: the part's 24 pins and 4 buses, its six properties, a popup, and
// a kernel that keeps the latest callback and periodic event the chip asked for. It answers
// every call as a plain host would, counts it, and hands it to an observer if one is set:
// the recording host writes each call down, the checking host checks it against what a host
// may rely on, and the counting host is this base alone. It keeps everything in fixed arrays
// and allocates nothing itself.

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

extern const char* const pin_names[pin_count];
extern const char* const bus_names[bus_count];

// The index of the pin or bus of that name, or -1 when the part has none.
int pin_index(const char* name);
int bus_index(const char* name);

class PartHost;

class Pin final : public host::HostPin {
public:
    std::int32_t is_high() override;
    std::int32_t is_low() override;
    void set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) override;
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c,
                         host::PinState state) override;
    void set_change_handler(host::ModelInterface* model, host::ModelHandler handler) override;

    PartHost* owner = nullptr;
    int index = 0;
    std::int32_t level = 0;  // 1 high, -1 low, 0 neither: what is_high and is_low answer
    host::ModelInterface* handler_model = nullptr;
    host::ModelHandler handler = nullptr;
};

class Bus final : public host::HostBus {
public:
    void attach_model(host::ModelInterface* model, std::int32_t flags) override;
    void drive_value(SimTime time, std::int32_t value) override;
    std::int32_t read_value() override;

    PartHost* owner = nullptr;
    int index = 0;
    std::int32_t value = 0;         // what read_value answers; any 32-bit value
    std::int32_t last_driven = -1;  // the value of the latest drive_value; -1 for none
};

class Popup final : public host::HostPopup {
public:
    void print(const char* format, ...) override;
    PartHost* owner = nullptr;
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

// Every operation a chip can call on its host.
enum class Operation {
    is_high,
    is_low,
    set_state,
    set_state_timed,
    set_change_handler,
    attach_model,
    drive_value,
    read_value,
    print,
    read_real_property,
    read_bool_property,
    read_int_property,
    find_pin,
    create_popup,
    find_bus,
    log_message,
    schedule_callback,
    break_simulation,
    schedule_periodic,
};

// One call as the chip made it; only the fields of its operation are filled.
struct HostCall {
    Operation operation;
    int pin = -1;                // the pin called, looked up or handed a handler
    int bus = -1;                // the bus called or looked up
    const char* text = nullptr;  // property, pin or bus name, log or popup format, break text
    SimTime time = 0;            // the time argument, or a periodic event's first time
    SimTime period = 0;
    std::int64_t numbers[3] = {};  // the integer arguments after the time, in order
    double real = 0.0;             // read_real_property's default
    host::PinState state = host::PinState::Released;
    host::ModelInterface* model = nullptr;
    host::ModelHandler handler = nullptr;
    host::HostInstance* instance = nullptr;
    host::PopupDescriptor* descriptor = nullptr;
    va_list* values = nullptr;  // log_message's and print's values
};

class CallObserver {
public:
    virtual void on_call(const HostCall& call) = 0;

protected:
    ~CallObserver() = default;
};

class PartHost : public host::HostInstance, public host::HostCircuit {
public:
    PartHost();
    PartHost(const PartHost&) = delete;
    PartHost& operator=(const PartHost&) = delete;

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

    // Properties the part shows at setup, by name; absent ones read as their defaults.
    void set_int_property(const char* name, std::int32_t value);
    void set_int_property(const std::string& name, std::int32_t value) {
        set_int_property(name.c_str(), value);
    }
    void set_real_property(const char* name, double value);
    IntProperty trace[4];  // TRACE, TRACE_INTR, TRACE_WR, TRACE_RD
    IntProperty generate_tpclkout;
    RealProperty clock;

    // The pin or bus of that name; the part must have it.
    Pin& pin(const char* name);
    Bus& bus(const char* name);

    // One host event at time: sets the pin's level and calls the handler the chip registered
    // on it, if any, with value.
    void change_pin(int index, std::int32_t level, SimTime time, std::int32_t value);
    // The start of a host event; the checking host measures each event from here.
    void begin_event(SimTime time);

    Pin pins[pin_count];
    Bus buses[bus_count];
    Popup popup;
    bool gives_popup = true;  // false: create_popup answers null, as a host without popups

    SimTime event_time = 0;
    std::uint64_t calls = 0;  // every host call the chip made, setup included

    // The latest clock callback and periodic sampling event the chip asked for.
    bool callback_pending = false;
    SimTime callback_time = 0;
    std::int32_t callback_id = 0;
    bool periodic_scheduled = false;
    host::ModelInterface* periodic_model = nullptr;
    host::ModelHandler periodic_handler = nullptr;
    SimTime periodic_next = 0;
    SimTime periodic_period = 0;
    std::int32_t periodic_id = 0;

protected:
    CallObserver* observer = nullptr;
    // What begin_event adds in a layer.
    virtual void on_event(SimTime) {}

private:
    friend class Pin;
    friend class Bus;
    friend class Popup;
    // Counts a call and, for an observer, describes it: fill sets the operation's fields.
    template <class Fill>
    void note(Operation operation, Fill fill) {
        ++calls;
        if (observer == nullptr) return;
        HostCall call{operation};
        fill(call);
        observer->on_call(call);
    }
};

}  // namespace testing_host
