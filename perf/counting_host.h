#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"

namespace perf {

using host::SimTime;

// A host whose run-time operations do nothing but count: the cheapest host a model can be
// given, so that what a benchmark measures beyond these calls is the model's own work. The
// operations live in counting_host.cpp, out of sight of the benchmark loops, so that neither
// the model nor a floor loop can have its host calls inlined away.

class CountingPin final : public host::HostPin {
public:
    explicit CountingPin(std::uint64_t* counter) : counter(counter) {}
    std::int32_t is_high() override;
    std::int32_t is_low() override;
    void set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) override;
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c,
                         host::PinState state) override;
    void set_change_handler(host::ModelInterface* model, host::ModelHandler handler) override;

    std::uint64_t* counter;
    std::int32_t level = 0;  // 1 high, -1 low, 0 neither: what is_high and is_low answer
};

class CountingBus final : public host::HostBus {
public:
    explicit CountingBus(std::uint64_t* counter) : counter(counter) {}
    void attach_model(host::ModelInterface* model, std::int32_t flags) override;
    void drive_value(SimTime time, std::int32_t value) override;
    std::int32_t read_value() override;

    std::uint64_t* counter;
    std::int32_t value = 0;  // what read_value answers
};

class CountingPopup final : public host::HostPopup {
public:
    explicit CountingPopup(std::uint64_t* counter) : counter(counter) {}
    void print(const char* format, ...) override;

    std::uint64_t* counter;
};

class CountingHost final : public host::HostInstance, public host::HostCircuit {
public:
    CountingHost() = default;
    CountingHost(const CountingHost&) = delete;
    CountingHost& operator=(const CountingHost&) = delete;

    double read_real_property(const char* name, double default_value) override;
    std::int32_t read_bool_property(const char* name, std::int32_t default_value) override;
    std::int32_t read_int_property(const char* name, std::int32_t default_value) override;
    host::HostPin* find_pin(const char* name, std::int32_t flags) override;
    host::HostPopup* create_popup(host::PopupDescriptor* descriptor) override;
    host::HostBus* find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                            std::int32_t flags) override;
    void log_message(std::int32_t kind, const char* format, va_list args) override;

    void schedule_callback(SimTime time, host::ModelInterface* model, std::int32_t id) override;
    void break_simulation(host::HostInstance* instance, const char* text) override;
    void* schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                            host::ModelHandler handler, std::int32_t id) override;

    // Properties the part shows at setup; absent ones read as their defaults.
    void set_int_property(const std::string& name, std::int32_t value) {
        int_properties_[name] = value;
    }

    CountingPin& pin(const std::string& name);
    CountingBus& bus(const std::string& name);

    // Every host call made, setup included.
    std::uint64_t calls = 0;

private:
    std::map<std::string, std::int32_t> int_properties_;
    std::map<std::string, std::unique_ptr<CountingPin>> pins_;
    std::map<std::string, std::unique_ptr<CountingBus>> buses_;
    CountingPopup popup_{&calls};
};

}  // namespace perf
