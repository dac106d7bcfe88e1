/*
 * Turns the host calls reported to an observer into lines of text, so that a test can compare a
 * model's behaviour with plain strings. The recorder is its own observer: `on_call` adds a line to
 * `calls` for each operation it handles and keeps aside what a line cannot hold, such as popup
 * values and periodic events. In the other direction, `change` and `fire_periodic` push events
 * into the model, the latter from the list that `on_call` filled. `BoundModel` sets the
 * properties, binds the model and then clears the lines, so a test starts with an empty list.
 */
#include "support/recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace testing_host {

namespace {

// The space goes in only once there is text, so empty parts at the front vanish, while a later
// empty part leaves two spaces in a row.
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

// A negative index prints as "?"; any other one goes straight into the name table and must lie
// inside it.
const char* pin_name(int index) { return index < 0 ? "?" : pin_names[index]; }
const char* bus_name(int index) { return index < 0 ? "?" : bus_names[index]; }

}  // namespace

std::string pin_state_text(host::PinState state) {
    return num(static_cast<std::int32_t>(state));
}

void RecordingHost::change(const char* name, SimTime time, bool high) {
    const int index = pin_index(name);
    pin(name);  // a pin the part does not have stops the test here
    change_pin(index, high ? 1 : -1, time, high ? 1 : 0);
}

void RecordingHost::fire_periodic(std::size_t n, SimTime time) {
    // at() throws std::out_of_range if fewer than n + 1 events were scheduled. clear() leaves this
    // list alone, so events scheduled while binding still count towards n.
    const PeriodicEvent& event = periodic.at(n);
    begin_event(time);
    (event.model->*event.handler)(time, event.id);
}

std::vector<std::string> RecordingHost::calls_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls) {
        // Searching backwards from position 0 can match only at the start. "set_state" therefore
        // also finds "set_state_timed" lines; a trailing space in the prefix keeps them apart.
        if (call.rfind(prefix, 0) == 0) {
            found.push_back(call);
        }
    }
    return found;
}

void RecordingHost::on_call(const HostCall& call) {
    const auto* n = call.numbers;
    switch (call.operation) {
        case Operation::is_high:
            calls.push_back(std::string("is_high ") + pin_name(call.pin));
            break;
        case Operation::is_low:
            calls.push_back(std::string("is_low ") + pin_name(call.pin));
            break;
        case Operation::set_state:
            calls.push_back(join({"set_state", pin_name(call.pin), num(call.time), num(n[0]),
                                  num(n[1]), pin_state_text(call.state)}));
            break;
        case Operation::set_state_timed:
            calls.push_back(join({"set_state_timed", pin_name(call.pin), num(call.time),
                                  num(n[0]), num(n[1]), num(n[2]), pin_state_text(call.state)}));
            break;
        case Operation::set_change_handler:
            calls.push_back(std::string("set_change_handler ") + pin_name(call.pin));
            break;
        case Operation::attach_model:
            calls.push_back(join({"attach_model", bus_name(call.bus), num(n[0])}));
            break;
        case Operation::drive_value:
            calls.push_back(join({"drive_value", bus_name(call.bus), num(call.time), num(n[0])}));
            break;
        case Operation::read_value:
            calls.push_back(std::string("read_value ") + bus_name(call.bus));
            break;
        case Operation::print: {
            // One int for every conversion in the format; "%%" takes none.
            popup_window.last_format = call.text;
            // Emptied first, so the record holds the values of the latest print alone.
            popup_window.last_values.clear();
            for (const char* p = call.text; *p != '\0'; ++p) {
                if (*p != '%') {
                    continue;
                }
                if (p[1] == '%') {
                    // Steps over the second '%' so that it does not count as a conversion:
                    // "%3d%%%d" yields two values, not three.
                    ++p;
                    continue;
                }
                popup_window.last_values.push_back(va_arg(*call.values, int));
            }
            // Only the number of values goes into the line; the format and the values are left in
            // popup_window.
            calls.push_back("print popup " +
                            num(static_cast<long long>(popup_window.last_values.size())));
            break;
        }
        case Operation::read_real_property:
            // std::to_string writes a double with six decimals, so 3300000 appears as
            // 3300000.000000.
            calls.push_back(std::string("read_real_property ") + call.text + " " +
                            std::to_string(call.real));
            break;
        case Operation::read_bool_property:
            calls.push_back(join({"read_bool_property", call.text, num(n[0])}));
            break;
        case Operation::read_int_property:
            calls.push_back(join({"read_int_property", call.text, num(n[0])}));
            break;
        case Operation::find_pin:
            calls.push_back(join({"find_pin", call.text, num(n[0])}));
            break;
        case Operation::create_popup: {
            const host::PopupDescriptor& d = *call.descriptor;
            last_descriptor = d;
            last_caption = d.caption;
            calls.push_back(join({"create_popup", num(d.first_code), num(d.second_code),
                                  d.caption, num(d.width), num(d.height), num(d.last_code)}));
            break;
        }
        case Operation::find_bus:
            calls.push_back(join({"find_bus", call.text, num(n[0]), num(n[1]), num(n[2])}));
            break;
        case Operation::log_message: {
            char line[2048];
            // Text beyond 2047 characters is cut off, in log_lines and calls alike.
            std::vsnprintf(line, sizeof line, call.text, *call.values);
            log_lines.push_back(line);
            calls.push_back("log_message " + num(n[0]) + " " + line);
            break;
        }
        case Operation::schedule_callback:
            calls.push_back(join({"schedule_callback", num(call.time), num(n[0])}));
            break;
        case Operation::break_simulation:
            // Says whether the model passed this host back, without putting a pointer value into
            // the line.
            calls.push_back(std::string("break_simulation ") +
                            (call.instance == static_cast<host::HostInstance*>(this) ? "self "
                                                                                     : "other ") +
                            call.text);
            break;
        case Operation::schedule_periodic:
            calls.push_back(join({"schedule_periodic", num(call.time), num(call.period),
                                  num(n[0])}));
            // Kept with its model and handler so that fire_periodic can make the call later.
            periodic.push_back({call.time, call.period, call.model, call.handler,
                                static_cast<std::int32_t>(n[0])});
            break;
    }
}

BoundModel::BoundModel(const std::map<std::string, std::int32_t>& properties,
                       std::optional<double> clock_hz) {
    // Properties go in before the binding, so they are in place for whatever the model reads
    // during it.
    for (const auto& [name, value] : properties) {
        host.set_int_property(name.c_str(), value);
    }
    if (clock_hz) {
        host.set_real_property("CLOCK", *clock_hz);
    }
    // The one host object fills both roles, the chip instance and the circuit.
    model.bind_to_host(&host, &host);
    host.clear();
}

}  // namespace testing_host
