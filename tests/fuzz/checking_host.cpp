/*
 * Plays the host's side for one chip model and aborts at the first call that breaks a host rule.
 * bind runs the model's setup once, and only during it may properties, pins, buses and the popup
 * be asked for; after it the phase is Bound and scheduling calls are accepted. Each later event
 * starts with begin_event, which clears the record in last. Pins, buses and the popup add to that
 * record through their owner pointer, and the chip's calls are counted there too, so a runaway
 * shows within one event.
 */
#include "checking_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace checking {

namespace {

using host::PinState;

// In the order of PinIndex, since find_pin returns pins[i] for the name at i. A name moved here
// alone would give the chip a pin that is checked by another pin's rules.
const char* const pin_names[pin_count] = {
    "DI_S",  "DO_S",  "S",     "SR",    "P",     "TP",    "$INT$", "HOLD",
    "GP0.0", "GP0.1", "GP0.2", "GP0.3", "GP0.4", "GP0.5", "GP0.6", "GP0.7",
    "GP1.0", "GP1.1", "GP1.2", "GP1.3", "GP1.4", "GP1.5", "GP1.6", "GP1.7"};

const char* const bus_names[bus_count] = {"GP0.", "GP1.", "DO", "DI"};

// Name i is answered from ChipHost::trace[i], so both must keep one order.
const char* const trace_properties[4] = {"TRACE", "TRACE_INTR", "TRACE_WR", "TRACE_RD"};

// No host event makes the chip call the host more often than this; more means a runaway.
constexpr int max_calls_per_event = 64;

bool is_port_pin(int index) { return index >= pin_gp0_first && index < pin_count; }

bool drives_high_or_low(PinState state) {
    return state == PinState::DriveHigh || state == PinState::DriveLow;
}

}  // namespace

// Never returns, which lets functions with a result, such as find_pin, end in a call to it without
// a return statement.
void fail(const char* what, long long a, long long b) {
    std::fprintf(stderr, "chip broke a host rule: %s (%lld, %lld)\n", what, a, b);
    std::fflush(stderr);
    std::abort();
}

// The parts reach the phase and the record through owner, so it must be set before the chip can
// hold any of them. The pointers lead to this very object; a copied host's parts would still
// report to the first one.
ChipHost::ChipHost() {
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

// The count is raised before it is tested, so the 64th call of an event passes and the 65th
// aborts.
void ChipHost::count_call() {
    check(phase != Phase::Created, "host called before bind_to_host");
    ++last.host_calls;
    check(last.host_calls <= max_calls_per_event, "too many host calls in one event",
          last.host_calls);
}

// Keeps the model's pointer without taking ownership. It is stored before bind_to_host runs
// because attach_model compares against it during setup.
void ChipHost::bind(mcp23016::ExpanderModel* new_model) {
    check(phase == Phase::Created, "bind_to_host twice");
    model = new_model;
    phase = Phase::Binding;
    begin_event(0);
    // Must follow begin_event, which sets the count to 0. Starting at -64 leaves room for 128
    // calls before the limit of 64 is passed.
    last.host_calls = -max_calls_per_event;  // setup makes its 40-odd calls at once
    model->bind_to_host(this, this);
    phase = Phase::Bound;
    // pin_p is the last input in PinIndex: indices 0 to 4 need a handler of this model, and 5 to
    // 23 must have none.
    for (int i = 0; i <= pin_p; ++i) {
        check(pins[i].handler != nullptr && pins[i].handler_model == model,
              "setup left an input pin without its handler", i);
    }
    for (int i = pin_p + 1; i < pin_count; ++i) {
        check(pins[i].handler == nullptr, "setup gave an output pin a handler", i);
    }
}

// The pending callback and the periodic event are kept outside the record, so they outlast the
// event that asked for them.
void ChipHost::begin_event(SimTime time) {
    event_time = time;
    last = EventRecord{};
}

// The level is stored before the handler runs, so is_high and is_low already give the new one
// inside it. value goes to the handler as it is and has no effect on the level.
void ChipHost::change_pin(int index, std::int32_t level, SimTime time, std::int32_t value) {
    pins[index].level = level;
    begin_event(time);
    host::ModelInterface* const target = pins[index].handler_model;
    const host::ModelHandler handler = pins[index].handler;
    if (handler != nullptr) {
        (target->*handler)(time, value);
    }
}

// --- HostInstance ----------------------------------------------------------------------

double ChipHost::read_real_property(const char* name, double default_value) {
    // An absent property answers with the caller's default, so the default is checked as well. The
    // exact comparison works because a double holds 1000000.0 without rounding.
    count_call();
    check(phase == Phase::Binding, "property read outside setup");
    check(std::strcmp(name, "CLOCK") == 0, "unknown real property");
    check(default_value == 1000000.0, "CLOCK read with another default");
    return clock.present ? clock.value : default_value;
}

std::int32_t ChipHost::read_bool_property(const char* name, std::int32_t default_value) {
    count_call();
    check(phase == Phase::Binding, "property read outside setup");
    check(std::strcmp(name, "GENERATE_TPCLKOUT") == 0, "unknown boolean property");
    check(default_value == 0, "GENERATE_TPCLKOUT read with another default", default_value);
    return generate_tpclkout.present ? generate_tpclkout.value : default_value;
}

std::int32_t ChipHost::read_int_property(const char* name, std::int32_t default_value) {
    count_call();
    check(phase == Phase::Binding, "property read outside setup");
    check(default_value == 0, "trace property read with another default", default_value);
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, trace_properties[i]) == 0) {
            return trace[i].present ? trace[i].value : default_value;
        }
    }
    fail("unknown integer property");
}

// The pin stays owned by the host, and asking twice for one name gives the same object.
host::HostPin* ChipHost::find_pin(const char* name, std::int32_t flags) {
    count_call();
    check(phase == Phase::Binding, "find_pin outside setup");
    check(flags == 1, "find_pin flags", flags);
    for (int i = 0; i < pin_count; ++i) {
        if (std::strcmp(name, pin_names[i]) == 0) return &pins[i];
    }
    fail("find_pin of a pin the part does not have");
}

host::HostPopup* ChipHost::create_popup(host::PopupDescriptor* descriptor) {
    count_call();
    check(phase == Phase::Binding, "create_popup outside setup");
    check(descriptor != nullptr && descriptor->width == 30 && descriptor->height == 15,
          "popup size");
    return &popup;
}

host::HostBus* ChipHost::find_bus(const char* prefix, std::int32_t first_index,
                                  std::int32_t width, std::int32_t flags) {
    count_call();
    check(phase == Phase::Binding, "find_bus outside setup");
    check(first_index == 0 && width == 8 && flags == 1, "find_bus arguments", first_index,
          width);
    for (int i = 0; i < bus_count; ++i) {
        if (std::strcmp(prefix, bus_names[i]) == 0) return &buses[i];
    }
    fail("find_bus of a bus the part does not have");
}

void ChipHost::log_message(std::int32_t kind, const char* format, va_list args) {
    count_call();
    check(kind == 84, "log kind", kind);
    check(format != nullptr, "log format is null");
    // Expanding the line as a printf-style host does uses the values the chip passed.
    const int length = std::vsnprintf(last_log_line, sizeof last_log_line, format, args);
    // vsnprintf returns the full length even when it cuts the text. The limit of 1100 is below the
    // buffer's 2048 bytes, so a line that passes here was stored whole.
    check(length > 0 && length < 1100, "log line length", length);
    check(std::strncmp(last_log_line, "[MCP23016", 9) == 0, "log line without the chip's prefix");
    ++last.log_lines;
    ++total_log_lines;
}

// --- HostCircuit -----------------------------------------------------------------------

void ChipHost::schedule_callback(SimTime time, host::ModelInterface* target, std::int32_t id) {
    count_call();
    check(phase == Phase::Bound, "schedule_callback outside a run");
    check(target == model, "callback for another model");
    check(id == 1, "callback id", id);
    check(time >= event_time, "callback scheduled before the event's time", time, event_time);
    // A clock edge at the event's own time would never let time move on.
    check(time > event_time || event_time == INT64_MAX, "callback at the event's own time",
          time);
    ++last.callbacks_scheduled;
    // Only the latest request is kept: a second one in the same event replaces the first, while
    // callbacks_scheduled counts both.
    callback_pending = true;
    callback_time = time;
    callback_id = id;
}

void ChipHost::break_simulation(host::HostInstance* instance, const char* text) {
    count_call();
    check(instance == this, "break names another instance");
    check(text != nullptr && text[0] != '\0', "break without text");
    // Each break needs its own line in the same event. After one line and one break, a second
    // break finds 1 > 1 false and aborts.
    check(last.log_lines > last.breaks, "break without a line before it");
    ++last.breaks;
    ++total_breaks;
}

// Only records the request. The first sample is due at the event's own time, and whoever drives
// the host must call the handler and move periodic_next on by the period. The chip gets a null
// handle back.
void* ChipHost::schedule_periodic(SimTime first, SimTime period, host::ModelInterface* target,
                                  host::ModelHandler handler, std::int32_t id) {
    count_call();
    check(phase == Phase::Bound, "schedule_periodic outside a run");
    check(target == model, "periodic event for another model");
    check(handler != nullptr, "periodic event without a handler");
    check(first == event_time, "periodic event does not start at the event's time", first,
          event_time);
    check(period > 0, "periodic event with a period that never moves time on", period);
    check(id == 2 || id == 4, "periodic id", id);
    ++last.periodic_scheduled;
    periodic_scheduled = true;
    periodic_handler = handler;
    periodic_next = first;
    periodic_period = period;
    periodic_id = id;
    return nullptr;
}

// --- pins, buses, popup -----------------------------------------------------------------

std::int32_t Pin::is_high() {
    owner->count_call();
    check(index <= pin_p, "is_high on a pin the chip drives", index);
    // Level 0 answers 0 both here and in is_low, so a pin can be neither high nor low.
    return level == 1 ? 1 : 0;
}

// Narrower than is_high, which takes any of the five inputs: only the two strobes may be asked for
// low.
std::int32_t Pin::is_low() {
    owner->count_call();
    check(index == pin_di_s || index == pin_do_s, "is_low on a pin other than a strobe", index);
    return level == -1 ? 1 : 0;
}

// Serves the three output pins outside the ports, each with its own permitted states. HOLD keeps
// both drives with their times, because its pulse is judged by two edges; TP and INT keep a count
// and the last state.
void Pin::set_state(SimTime time, std::int32_t a, std::int32_t b, PinState state) {
    owner->count_call();
    check(a == 0 && b == 0, "set_state reserved arguments", a, b);
    check(time >= owner->event_time, "pin state set before the event's time", time,
          owner->event_time);
    EventRecord& record = owner->last;
    switch (index) {
        case pin_hold:
            check(drives_high_or_low(state), "HOLD state", static_cast<int>(state));
            // Has to come before the stores below: the arrays have two entries, and a third drive
            // would write past them.
            check(record.hold_drives < 2, "more than one HOLD pulse in an event");
            record.hold_time[record.hold_drives] = time;
            record.hold_state[record.hold_drives] = state;
            ++record.hold_drives;
            break;
        case pin_tp:
            check(drives_high_or_low(state), "TP state", static_cast<int>(state));
            record.tp_state = state;
            ++record.tp_drives;
            break;
        case pin_int:
            check(state == PinState::IntActive || state == PinState::Released, "INT state",
                  static_cast<int>(state));
            record.int_state = state;
            ++record.int_drives;
            break;
        default:
            fail("set_state on a pin the chip does not drive that way", index);
    }
}

// The expected pin follows from the drives so far: with port_drives at 8 the index must be 8 + 8 =
// 16, GP1.0, and at 16 it starts over with GP0.0.
void Pin::set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c, PinState state) {
    owner->count_call();
    check(is_port_pin(index), "set_state_timed on a pin other than a port pin", index);
    check(a == 0 && b == 0 && c == 0, "port drive timing not zero", a, b);
    check(time >= owner->event_time, "port pin set before the event's time", time,
          owner->event_time);
    check(drives_high_or_low(state) || state == PinState::Released, "port pin state",
          static_cast<int>(state));
    // Port pins come in order GP0.0 ... GP1.7, all sixteen per data byte.
    check(index == pin_gp0_first + owner->last.port_drives % 16, "port pins out of order",
          index);
    ++owner->last.port_drives;
}

// A pin takes one handler for life; bind checks afterwards that it belongs to the bound model.
void Pin::set_change_handler(host::ModelInterface* model, host::ModelHandler new_handler) {
    owner->count_call();
    check(owner->phase == ChipHost::Phase::Binding, "set_change_handler outside setup");
    check(handler == nullptr, "second handler on one pin", index);
    handler_model = model;
    handler = new_handler;
}

void Bus::attach_model(host::ModelInterface* model, std::int32_t flags) {
    owner->count_call();
    check(owner->phase == ChipHost::Phase::Binding, "attach_model outside setup");
    check(index == bus_di && model == owner->model && flags == 0, "attach_model arguments",
          index, flags);
}

void Bus::drive_value(SimTime time, std::int32_t new_value) {
    owner->count_call();
    check(index == bus_do, "drive_value on a bus other than DO", index);
    check(time >= owner->event_time, "DO driven before the event's time", time,
          owner->event_time);
    check(new_value >= 0 && new_value <= 255, "DO value not a byte", new_value);
    ++owner->last.do_drives;
    owner->last.do_value = new_value;
}

// Hands out all 32 bits as they were set, so cutting the value to a byte is left to the chip.
std::int32_t Bus::read_value() {
    owner->count_call();
    check(index != bus_do, "read_value on DO");
    return value;
}

void Popup::print(const char* format, ...) {
    owner->count_call();
    check(format != nullptr, "popup format is null");
    // 36 values: every register three times, widened without sign, in index order.
    va_list args;
    // The arguments are read as 36 ints whatever the format says, so passing fewer is undefined
    // behaviour. i / 3 maps arguments 0 to 2 to register 0 and 33 to 35 to register 11.
    va_start(args, format);
    for (int i = 0; i < 36; ++i) {
        const int value = va_arg(args, int);
        check(value == owner->model->regs[i / 3], "popup value is not the register", i, value);
    }
    va_end(args);
    ++owner->last.popup_prints;
}

}  // namespace checking
