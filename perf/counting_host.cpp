/*
 * Answers a model's host calls from stored values and adds one to a shared count for each. Pins,
 * buses and the popup point at the host's own calls field, so one total covers them all. Handlers
 * and callbacks handed in are dropped: nothing here calls back into a model, so the caller must
 * run its handlers itself.
 */
#include "counting_host.h"

namespace perf {

std::int32_t CountingPin::is_high() {
    ++*counter;
    // Level 0 answers 0 here and in is_low: neither high nor low.
    return level == 1 ? 1 : 0;
}

std::int32_t CountingPin::is_low() {
    ++*counter;
    return level == -1 ? 1 : 0;
}

void CountingPin::set_state(SimTime, std::int32_t, std::int32_t, host::PinState) { ++*counter; }

void CountingPin::set_state_timed(SimTime, SimTime, SimTime, SimTime, host::PinState) {
    ++*counter;
}

void CountingPin::set_change_handler(host::ModelInterface*, host::ModelHandler) { ++*counter; }

void CountingBus::attach_model(host::ModelInterface*, std::int32_t) { ++*counter; }

void CountingBus::drive_value(SimTime, std::int32_t) { ++*counter; }

std::int32_t CountingBus::read_value() {
    ++*counter;
    return value;
}

void CountingPopup::print(const char*, ...) { ++*counter; }

double CountingHost::read_real_property(const char*, double default_value) {
    ++calls;
    return default_value;
}

std::int32_t CountingHost::read_bool_property(const char* name, std::int32_t default_value) {
    // Counted in read_int_property alone, so one read adds one, not two.
    return read_int_property(name, default_value);
}

std::int32_t CountingHost::read_int_property(const char* name, std::int32_t default_value) {
    ++calls;
    const auto found = int_properties_.find(name);
    return found == int_properties_.end() ? default_value : found->second;
}

host::HostPin* CountingHost::find_pin(const char* name, std::int32_t) {
    ++calls;
    // The same object that pin() gives the benchmark, so a level set there is what the model
    // reads.
    return &pin(name);
}

host::HostPopup* CountingHost::create_popup(host::PopupDescriptor*) {
    ++calls;
    return &popup_;
}

host::HostBus* CountingHost::find_bus(const char* prefix, std::int32_t, std::int32_t,
                                      std::int32_t) {
    ++calls;
    // The prefix alone is the key, dot included: "GP0." and "GP0" would be two buses.
    return &bus(prefix);
}

void CountingHost::log_message(std::int32_t, const char*, va_list) { ++calls; }

void CountingHost::schedule_callback(SimTime, host::ModelInterface*, std::int32_t) { ++calls; }

void CountingHost::break_simulation(host::HostInstance*, const char*) { ++calls; }

void* CountingHost::schedule_periodic(SimTime, SimTime, host::ModelInterface*, host::ModelHandler,
                                      std::int32_t) {
    ++calls;
    // A non-null handle, though nothing was scheduled.
    return this;
}

CountingPin& CountingHost::pin(const std::string& name) {
    auto& slot = pins_[name];
    if (!slot) {
        // Made on first use and kept for the host's life, so pointers already handed out stay
        // valid as names are added.
        slot = std::make_unique<CountingPin>(&calls);
    }
    return *slot;
}

CountingBus& CountingHost::bus(const std::string& name) {
    auto& slot = buses_[name];
    if (!slot) {
        slot = std::make_unique<CountingBus>(&calls);
    }
    return *slot;
}

}  // namespace perf
