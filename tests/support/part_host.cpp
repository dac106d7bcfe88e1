/*
 * Answers the chip's host calls from fixed arrays and plain fields, and feeds pin changes back
 * into the chip's handlers. Each operation first goes through note, which counts it and describes
 * it to an observer if one is set, and only then stores or returns anything. Tests set properties
 * before the chip reads them at setup, then start events with change_pin. Scheduled callbacks and
 * periodic events are only recorded here, so whoever drives the host has to deliver them.
 */
#include "support/part_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_host {

// The position of a name is its PinIndex value, so the two lists must change together. For
// example, "GP1.0" stands at position 16, which is pin_gp1_first.
const char* const pin_names[pin_count] = {
    "DI_S",  "DO_S",  "S",     "SR",    "P",     "TP",    "$INT$", "HOLD",
    "GP0.0", "GP0.1", "GP0.2", "GP0.3", "GP0.4", "GP0.5", "GP0.6", "GP0.7",
    "GP1.0", "GP1.1", "GP1.2", "GP1.3", "GP1.4", "GP1.5", "GP1.6", "GP1.7"};

// Kept in BusIndex order. The port entries end in a dot because find_bus is given a prefix and
// compares it whole.
const char* const bus_names[bus_count] = {"GP0.", "GP1.", "DO", "DI"};

namespace {

// The position here selects the element of the trace array, so TRACE_WR is trace[2].
const char* const trace_properties[4] = {"TRACE", "TRACE_INTR", "TRACE_WR", "TRACE_RD"};

// For names given by the test code, where a typing error should stop the run. Names the chip looks
// up get a null pointer or the default instead.
[[noreturn]] void no_such(const char* what, const char* name) {
    std::fprintf(stderr, "the MCP23016 part has no %s %s\n", what, name);
    std::abort();
}

}  // namespace

int pin_index(const char* name) {
    for (int i = 0; i < pin_count; ++i) {
        if (std::strcmp(name, pin_names[i]) == 0) return i;
    }
    return -1;
}

int bus_index(const char* name) {
    for (int i = 0; i < bus_count; ++i) {
        if (std::strcmp(name, bus_names[i]) == 0) return i;
    }
    return -1;
}

// Pins, buses and the popup hold a pointer back to this host so that they can report their calls.
// A copied host would carry pointers to the old one, which is why copying is deleted.
PartHost::PartHost() {
    for (int i = 0; i < pin_count; ++i) {
        pins[i].owner = this;
        pins[i].index = i;
    }
    for (int i = 0; i < bus_count; ++i) {
        buses[i].owner = this;
        buses[i].index = i;
    }
    popup.owner = this;
}

// Sets any of the four trace properties or GENERATE_TPCLKOUT, which the chip reads as a boolean
// but which is stored here as the integer given. An unknown name aborts before anything is
// changed.
void PartHost::set_int_property(const char* name, std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, trace_properties[i]) == 0) {
            trace[i] = {true, value};
            return;
        }
    }
    if (std::strcmp(name, "GENERATE_TPCLKOUT") != 0) no_such("integer property", name);
    generate_tpclkout = {true, value};
}

void PartHost::set_real_property(const char* name, double value) {
    if (std::strcmp(name, "CLOCK") != 0) no_such("real property", name);
    clock = {true, value};
}

// The reference points into the host's own array, so it stays valid as long as the host lives.
Pin& PartHost::pin(const char* name) {
    const int index = pin_index(name);
    if (index < 0) no_such("pin", name);
    return pins[index];
}

Bus& PartHost::bus(const char* name) {
    const int index = bus_index(name);
    if (index < 0) no_such("bus", name);
    return buses[index];
}

void PartHost::begin_event(SimTime time) {
    // Stored before on_event so that a derived host already sees the new time there.
    event_time = time;
    on_event(time);
}

// The level comes first, because a handler that asks is_high or is_low must see the new state. The
// event begins before the handler runs, so that the calls it makes count towards this event and
// not the previous one.
void PartHost::change_pin(int index, std::int32_t level, SimTime time, std::int32_t value) {
    pins[index].level = level;
    begin_event(time);
    host::ModelInterface* const target = pins[index].handler_model;
    const host::ModelHandler handler = pins[index].handler;
    // A pin without a handler still takes its level and starts an event.
    if (handler != nullptr) {
        (target->*handler)(time, value);
    }
}

// --- HostInstance ----------------------------------------------------------------------

double PartHost::read_real_property(const char* name, double default_value) {
    // The lambda captures by reference, which is sound because note runs it, if at all, before
    // returning. Without an observer it is skipped and only the count goes up.
    note(Operation::read_real_property, [&](HostCall& call) {
        call.text = name;
        call.real = default_value;
    });
    // The condition groups as name matches and value present, so an unknown name and an absent
    // property both give the default.
    return std::strcmp(name, "CLOCK") == 0 && clock.present ? clock.value : default_value;
}

std::int32_t PartHost::read_bool_property(const char* name, std::int32_t default_value) {
    note(Operation::read_bool_property, [&](HostCall& call) {
        call.text = name;
        call.numbers[0] = default_value;
    });
    return std::strcmp(name, "GENERATE_TPCLKOUT") == 0 && generate_tpclkout.present
               ? generate_tpclkout.value
               : default_value;
}

std::int32_t PartHost::read_int_property(const char* name, std::int32_t default_value) {
    note(Operation::read_int_property, [&](HostCall& call) {
        call.text = name;
        call.numbers[0] = default_value;
    });
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, trace_properties[i]) == 0 && trace[i].present) {
            return trace[i].value;
        }
    }
    return default_value;
}

host::HostPin* PartHost::find_pin(const char* name, std::int32_t flags) {
    const int index = pin_index(name);
    note(Operation::find_pin, [&](HostCall& call) {
        call.text = name;
        // Passes -1 for an unknown name, so that an observer can object before the chip gets null.
        call.pin = index;
        call.numbers[0] = flags;
    });
    return index < 0 ? nullptr : &pins[index];
}

host::HostPopup* PartHost::create_popup(host::PopupDescriptor* descriptor) {
    note(Operation::create_popup, [&](HostCall& call) {
        call.descriptor = descriptor;
    });
    return gives_popup ? &popup : nullptr;
}

host::HostBus* PartHost::find_bus(const char* prefix, std::int32_t first_index,
                                  std::int32_t width, std::int32_t flags) {
    const int index = bus_index(prefix);
    note(Operation::find_bus, [&](HostCall& call) {
        call.text = prefix;
        call.bus = index;
        call.numbers[0] = first_index;
        call.numbers[1] = width;
        call.numbers[2] = flags;
    });
    return index < 0 ? nullptr : &buses[index];
}

void PartHost::log_message(std::int32_t kind, const char* format, va_list args) {
    va_list values;
    // An observer may consume the values, so it gets a copy and the caller's list stays usable.
    // The copy is also a true local va_list: where that type is an array, the parameter args is
    // only a pointer, and its address would have the wrong type for HostCall.
    va_copy(values, args);
    note(Operation::log_message, [&](HostCall& call) {
        call.numbers[0] = kind;
        call.text = format;
        call.values = &values;
    });
    va_end(values);
}

// --- HostCircuit -----------------------------------------------------------------------

void PartHost::schedule_callback(SimTime time, host::ModelInterface* model, std::int32_t id) {
    note(Operation::schedule_callback, [&](HostCall& call) {
        call.time = time;
        call.model = model;
        call.numbers[0] = id;
    });
    // One slot only, so a later request replaces an earlier one: asking for time 50 and then 80
    // leaves just 80. Nothing here clears the flag again.
    callback_pending = true;
    callback_time = time;
    callback_id = id;
}

// Only reported to the observer; the host keeps no stopped state, and the call returns to the chip
// as usual.
void PartHost::break_simulation(host::HostInstance* instance, const char* text) {
    note(Operation::break_simulation, [&](HostCall& call) {
        call.instance = instance;
        call.text = text;
    });
}

void* PartHost::schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                                  host::ModelHandler handler, std::int32_t id) {
    note(Operation::schedule_periodic, [&](HostCall& call) {
        call.time = first;
        call.period = period;
        call.model = model;
        call.handler = handler;
        call.numbers[0] = id;
    });
    // As with callbacks, a second request overwrites the first. The next time starts at first, and
    // advancing it by the period is left to the code that delivers the events.
    periodic_scheduled = true;
    periodic_model = model;
    periodic_handler = handler;
    periodic_next = first;
    periodic_period = period;
    periodic_id = id;
    return nullptr;
}

// --- pins, buses, popup -----------------------------------------------------------------

std::int32_t Pin::is_high() {
    owner->note(Operation::is_high, [&](HostCall& call) {
        call.pin = index;
    });
    // A pin at level 0 answers 0 here and in is_low too, so the two are not opposites.
    return level == 1 ? 1 : 0;
}

std::int32_t Pin::is_low() {
    owner->note(Operation::is_low, [&](HostCall& call) {
        call.pin = index;
    });
    return level == -1 ? 1 : 0;
}

// The driven state goes to the observer alone. It does not touch level, so a pin the chip drives
// does not read back as high or low through it.
void Pin::set_state(SimTime time, std::int32_t a, std::int32_t b, host::PinState state) {
    owner->note(Operation::set_state, [&](HostCall& call) {
        call.pin = index;
        call.time = time;
        call.numbers[0] = a;
        call.numbers[1] = b;
        call.state = state;
    });
}

void Pin::set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c, host::PinState state) {
    owner->note(Operation::set_state_timed, [&](HostCall& call) {
        call.pin = index;
        call.time = time;
        call.numbers[0] = a;
        call.numbers[1] = b;
        call.numbers[2] = c;
        call.state = state;
    });
}

void Pin::set_change_handler(host::ModelInterface* model, host::ModelHandler new_handler) {
    owner->note(Operation::set_change_handler, [&](HostCall& call) {
        call.pin = index;
        call.model = model;
        call.handler = new_handler;
    });
    // Stored after note, so an observer can still see whether the pin already had a handler.
    handler_model = model;
    handler = new_handler;
}

void Bus::attach_model(host::ModelInterface* model, std::int32_t flags) {
    owner->note(Operation::attach_model, [&](HostCall& call) {
        call.bus = index;
        call.model = model;
        call.numbers[0] = flags;
    });
}

void Bus::drive_value(SimTime time, std::int32_t new_value) {
    owner->note(Operation::drive_value, [&](HostCall& call) {
        call.bus = index;
        call.time = time;
        call.numbers[0] = new_value;
    });
    // Kept apart from value, so driving a bus does not change what read_value answers. The full
    // 32-bit number is stored, and a driven -1 would look the same as no drive.
    last_driven = new_value;
}

std::int32_t Bus::read_value() {
    owner->note(Operation::read_value, [&](HostCall& call) {
        call.bus = index;
    });
    return value;
}

void Popup::print(const char* format, ...) {
    va_list values;
    // The list is open only while note runs, so an observer has to read the values inside on_call
    // and must not keep the pointer.
    va_start(values, format);
    owner->note(Operation::print, [&](HostCall& call) {
        call.text = format;
        call.values = &values;
    });
    va_end(values);
}

}  // namespace testing_host
