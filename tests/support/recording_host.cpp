#include "support/recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace testing_host {

namespace {

std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += ' ';
        }
        text += part;
    }
    return text;
}

std::string num(long long value) { return std::to_string(value); }

}  // namespace

std::string pin_state_text(host::PinState state) {
    return num(static_cast<std::int32_t>(state));
}

std::int32_t RecordingPin::is_high() {
    owner->calls.push_back("is_high " + name);
    return level == 1 ? 1 : 0;
}

std::int32_t RecordingPin::is_low() {
    owner->calls.push_back("is_low " + name);
    return level == -1 ? 1 : 0;
}

void RecordingPin::set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) {
    owner->calls.push_back(
        join({"set_state", name, num(time), num(a), num(b), pin_state_text(state)}));
}

void RecordingPin::set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c,
                                   host::PinState state) {
    owner->calls.push_back(join(
        {"set_state_timed", name, num(time), num(a), num(b), num(c), pin_state_text(state)}));
}

void RecordingPin::set_change_handler(host::ModelInterface* model, host::ModelHandler new_handler) {
    owner->calls.push_back("set_change_handler " + name);
    handler_model = model;
    handler = new_handler;
}

void RecordingBus::attach_model(host::ModelInterface*, std::int32_t flags) {
    owner->calls.push_back(join({"attach_model", name, num(flags)}));
}

void RecordingBus::drive_value(SimTime time, std::int32_t new_value) {
    owner->calls.push_back(join({"drive_value", name, num(time), num(new_value)}));
    last_driven = new_value;
}

std::int32_t RecordingBus::read_value() {
    owner->calls.push_back("read_value " + name);
    return value;
}

// Takes one int for every conversion in the format; "%%" takes none.
void RecordingPopup::print(const char* format, ...) {
    last_format = format;
    last_values.clear();
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        if (p[1] == '%') {
            ++p;
            continue;
        }
        last_values.push_back(va_arg(args, int));
    }
    va_end(args);
    owner->calls.push_back("print popup " + num(static_cast<long long>(last_values.size())));
}

RecordingHost::RecordingHost() = default;

double RecordingHost::read_real_property(const char* name, double default_value) {
    calls.push_back(std::string("read_real_property ") + name + " " + std::to_string(default_value));
    auto found = real_properties.find(name);
    return found == real_properties.end() ? default_value : found->second;
}

std::int32_t RecordingHost::read_bool_property(const char* name, std::int32_t default_value) {
    calls.push_back(join({"read_bool_property", name, num(default_value)}));
    auto found = int_properties.find(name);
    return found == int_properties.end() ? default_value : found->second;
}

std::int32_t RecordingHost::read_int_property(const char* name, std::int32_t default_value) {
    calls.push_back(join({"read_int_property", name, num(default_value)}));
    auto found = int_properties.find(name);
    return found == int_properties.end() ? default_value : found->second;
}

host::HostPin* RecordingHost::find_pin(const char* name, std::int32_t flags) {
    calls.push_back(join({"find_pin", name, num(flags)}));
    return &pin(name);
}

host::HostPopup* RecordingHost::create_popup(host::PopupDescriptor* descriptor) {
    last_descriptor = *descriptor;
    last_caption = descriptor->caption;
    calls.push_back(join({"create_popup", num(descriptor->first_code), num(descriptor->second_code),
                          descriptor->caption, num(descriptor->width), num(descriptor->height),
                          num(descriptor->last_code)}));
    return gives_popup ? &popup_window : nullptr;
}

host::HostBus* RecordingHost::find_bus(const char* prefix, std::int32_t first_index,
                                       std::int32_t width, std::int32_t flags) {
    calls.push_back(join({"find_bus", prefix, num(first_index), num(width), num(flags)}));
    return &bus(prefix);
}

void RecordingHost::log_message(std::int32_t kind, const char* format, va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    log_lines.push_back(line);
    calls.push_back("log_message " + num(kind) + " " + line);
}

void RecordingHost::schedule_callback(SimTime time, host::ModelInterface*, std::int32_t id) {
    calls.push_back(join({"schedule_callback", num(time), num(id)}));
}

void RecordingHost::break_simulation(host::HostInstance* instance, const char* text) {
    calls.push_back(std::string("break_simulation ") +
                    (instance == static_cast<host::HostInstance*>(this) ? "self " : "other ") +
                    text);
}

void* RecordingHost::schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                                       host::ModelHandler handler, std::int32_t id) {
    calls.push_back(join({"schedule_periodic", num(first), num(period), num(id)}));
    periodic.push_back({first, period, model, handler, id});
    return &periodic.back();
}

void RecordingHost::set_int_property(const std::string& name, std::int32_t value) {
    int_properties[name] = value;
}

void RecordingHost::set_real_property(const std::string& name, double value) {
    real_properties[name] = value;
}

RecordingPin& RecordingHost::pin(const std::string& name) {
    auto& slot = pins[name];
    if (!slot) {
        slot = std::make_unique<RecordingPin>(this, name);
    }
    return *slot;
}

RecordingBus& RecordingHost::bus(const std::string& name) {
    auto& slot = buses[name];
    if (!slot) {
        slot = std::make_unique<RecordingBus>(this, name);
    }
    return *slot;
}

void RecordingHost::change(const std::string& name, SimTime time, bool high) {
    RecordingPin& changed = pin(name);
    changed.level = high ? 1 : -1;
    if (changed.handler_model != nullptr) {
        (changed.handler_model->*changed.handler)(time, high ? 1 : 0);
    }
}

void RecordingHost::fire_periodic(std::size_t n, SimTime time) {
    const PeriodicEvent& event = periodic.at(n);
    (event.model->*event.handler)(time, event.id);
}

std::vector<std::string> RecordingHost::calls_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls) {
        if (call.rfind(prefix, 0) == 0) {
            found.push_back(call);
        }
    }
    return found;
}

BoundModel::BoundModel(const std::map<std::string, std::int32_t>& properties,
                       std::optional<double> clock_hz) {
    for (const auto& [name, value] : properties) {
        host.set_int_property(name, value);
    }
    if (clock_hz) {
        host.set_real_property("CLOCK", *clock_hz);
    }
    model.bind_to_host(&host, &host);
    host.clear();
}

SimTime BoundModel::write(SimTime start, std::uint8_t command,
                          const std::vector<std::uint8_t>& data) {
    SimTime time = start;
    const SimTime step = 10'000'000;
    host.change("P", time, false);
    host.change("S", time += step, true);
    std::vector<std::uint8_t> bytes{command};
    bytes.insert(bytes.end(), data.begin(), data.end());
    for (std::uint8_t byte : bytes) {
        host.bus("DI").value = byte;
        host.change("DI_S", time += step, true);
        host.change("DI_S", time += step, false);
    }
    host.change("S", time += step, false);
    host.change("P", time += step, true);
    return time;
}

std::vector<std::uint8_t> BoundModel::read(SimTime start, std::uint8_t command, int count) {
    SimTime time = start;
    const SimTime step = 10'000'000;
    host.change("P", time, false);
    host.change("S", time += step, true);
    host.bus("DI").value = command;
    host.change("DI_S", time += step, true);
    host.change("DI_S", time += step, false);
    host.change("S", time += step, false);
    host.change("SR", time += step, true);
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < count; ++n) {
        RecordingBus& data_out = host.bus("DO");
        data_out.last_driven = -1;
        host.change("DO_S", time += step, true);
        if (data_out.last_driven >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(data_out.last_driven));
        }
        host.change("DO_S", time += step, false);
    }
    host.change("SR", time += step, false);
    host.change("P", time += step, true);
    return bytes;
}

}  // namespace testing_host
