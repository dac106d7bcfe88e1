#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "model/expander_model.h"

namespace testing_host {

using host::SimTime;

class RecordingHost;

// Every host call the model makes lands, in order, in RecordingHost::calls as one line:
// the operation, the object's name and the arguments, e.g. "set_state HOLD 0 0 0 -1".

class RecordingPin final : public host::HostPin {
public:
    RecordingPin(RecordingHost* owner, std::string name) : owner(owner), name(std::move(name)) {}
    std::int32_t is_high() override;
    std::int32_t is_low() override;
    void set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) override;
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c,
                         host::PinState state) override;
    void set_change_handler(host::ModelInterface* model, host::ModelHandler handler) override;

    RecordingHost* owner;
    std::string name;
    int level = 0;  // 1 high, -1 low, 0 neither
    host::ModelInterface* handler_model = nullptr;
    host::ModelHandler handler = nullptr;
};

class RecordingBus final : public host::HostBus {
public:
    RecordingBus(RecordingHost* owner, std::string name) : owner(owner), name(std::move(name)) {}
    void attach_model(host::ModelInterface* model, std::int32_t flags) override;
    void drive_value(SimTime time, std::int32_t value) override;
    std::int32_t read_value() override;

    RecordingHost* owner;
    std::string name;
    std::int32_t value = 0;
    std::int32_t last_driven = -1;  // the byte of the latest drive_value; -1 for none
};

class RecordingPopup final : public host::HostPopup {
public:
    explicit RecordingPopup(RecordingHost* owner) : owner(owner) {}
    void print(const char* format, ...) override;

    RecordingHost* owner;
    std::string last_format;
    std::vector<int> last_values;
};

struct PeriodicEvent {
    SimTime first;
    SimTime period;
    host::ModelInterface* model;
    host::ModelHandler handler;
    std::int32_t id;
};

class RecordingHost final : public host::HostInstance, public host::HostCircuit {
public:
    RecordingHost();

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

    // Test controls.
    void set_int_property(const std::string& name, std::int32_t value);
    void set_real_property(const std::string& name, double value);
    RecordingPin& pin(const std::string& name);
    RecordingBus& bus(const std::string& name);
    // Sets a pin's level and calls its change handler, as the host does on a pin change.
    void change(const std::string& name, SimTime time, bool high);
    // Runs the n-th periodic event the model scheduled, at time.
    void fire_periodic(std::size_t n, SimTime time);

    // Calls recorded since the last clear, and the log lines expanded printf-style.
    std::vector<std::string> calls;
    std::vector<std::string> log_lines;
    std::vector<PeriodicEvent> periodic;
    RecordingPopup popup_window{this};
    bool gives_popup = true;  // false: create_popup answers null, as a host without popups
    host::PopupDescriptor last_descriptor = {};
    std::string last_caption;
    void clear() {
        calls.clear();
        log_lines.clear();
    }
    // The recorded calls whose line starts with prefix.
    std::vector<std::string> calls_starting(const std::string& prefix) const;

private:
    std::map<std::string, std::int32_t> int_properties;
    std::map<std::string, double> real_properties;
    std::map<std::string, std::unique_ptr<RecordingPin>> pins;
    std::map<std::string, std::unique_ptr<RecordingBus>> buses;
};

// A model bound to a recording host with the given integer properties, calls cleared.
struct BoundModel {
    RecordingHost host;
    mcp23016::ExpanderModel model;
    explicit BoundModel(const std::map<std::string, std::int32_t>& properties = {},
                        std::optional<double> clock_hz = std::nullopt);

    // One whole write transaction: S, the command, the data bytes, P; strobes fall after
    // each byte. Times advance by 10 us per event from start.
    SimTime write(SimTime start, std::uint8_t command, const std::vector<std::uint8_t>& data);
    // S, the command, SR, count read bytes, P; returns the bytes driven on DO.
    std::vector<std::uint8_t> read(SimTime start, std::uint8_t command, int count);
};

std::string pin_state_text(host::PinState state);

}  // namespace testing_host
