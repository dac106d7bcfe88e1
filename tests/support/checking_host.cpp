/*
 * Checks each call the chip makes on its host and aborts at the first one that breaks a rule.
 * Binding moves the host from Created through Binding to Bound, and many rules depend on that
 * phase. The base class reports a call before it acts on it, so the checks see the host's state as
 * it was before the call. Calls that pass are tallied in a record that is reset at the start of
 * each event, and later checks in the same event build on those tallies, such as the order of port
 * pins or a log line before a break.
 */
#include "support/checking_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace checking {

namespace {

using host::PinState;

// No host event makes the chip call the host more often than this; more means a runaway.
constexpr int max_calls_per_event = 64;

// Only membership counts here, so the order is free, unlike the part host's own table, whose
// positions select a stored value.
const char* const trace_properties[4] = {"TRACE", "TRACE_INTR", "TRACE_WR", "TRACE_RD"};

// The port pins are the last entries of PinIndex, so one range covers both ports.
bool is_port_pin(int index) { return index >= pin_gp0_first && index < pin_count; }

bool drives_high_or_low(PinState state) {
    return state == PinState::DriveHigh || state == PinState::DriveLow;
}

}  // namespace

void fail(const char* what, long long a, long long b) {
    std::fprintf(stderr, "chip broke a host rule: %s (%lld, %lld)\n", what, a, b);
    std::fflush(stderr);
    std::abort();
}

// The model and the phase are set before bind_to_host runs, because the calls made during setup
// already come back through on_call, which refuses the Created phase and compares model pointers
// with this one. A host can be bound once only, as the phase never returns to Created.
void ChipHost::bind(mcp23016::ExpanderModel* new_model) {
    check(phase == Phase::Created, "bind_to_host twice");
    model = new_model;
    phase = Phase::Binding;
    begin_event(0);
    // Must follow begin_event, which resets the record to zero. Starting at -64 lets setup make
    // 128 calls before the limit of 64 is passed.
    last.host_calls = -max_calls_per_event;  // setup makes its 40-odd calls at once
    model->bind_to_host(this, this);
    phase = Phase::Bound;
    // Relies on PinIndex listing the five input pins first, DI_S to P, as indices 0 to 4. A new
    // input pin placed after pin_p would be taken for an output here.
    for (int i = 0; i <= pin_p; ++i) {
        check(pins[i].handler != nullptr && pins[i].handler_model == model,
              "setup left an input pin without its handler", i);
    }
    for (int i = pin_p + 1; i < pin_count; ++i) {
        check(pins[i].handler == nullptr, "setup gave an output pin a handler", i);
    }
}

// The time needs no storing here, since begin_event has already put it in event_time. Replacing
// the whole record also clears the HOLD slots and the last states.
void ChipHost::on_event(SimTime) { last = EventRecord{}; }

// Counts the call against the event's limit before looking at its kind, then passes it to one of
// three groups. The group functions ignore operations that are not theirs, so a new operation must
// be listed here in the right group and also given a case there, or it passes with only the count
// checked.
void ChipHost::on_call(const HostCall& call) {
    check(phase != Phase::Created, "host called before bind_to_host");
    ++last.host_calls;
    check(last.host_calls <= max_calls_per_event, "too many host calls in one event",
          last.host_calls);
    switch (call.operation) {
        case Operation::is_high:
        case Operation::is_low:
        case Operation::set_state:
        case Operation::set_state_timed:
        case Operation::set_change_handler:
            check_pin_call(call);
            break;
        case Operation::read_real_property:
        case Operation::read_bool_property:
        case Operation::read_int_property:
        case Operation::find_pin:
        case Operation::create_popup:
        case Operation::find_bus:
        case Operation::attach_model:
            check_setup_call(call);
            break;
        default:
            check_run_call(call);
            break;
    }
}

void ChipHost::check_pin_call(const HostCall& call) {
    const int index = call.pin;
    const PinState state = call.state;
    switch (call.operation) {
        case Operation::is_high:
            // Inputs have the lowest indices, so this one comparison admits DI_S to P and refuses
            // outputs and port pins.
            check(index <= pin_p, "is_high on a pin the chip drives", index);
            break;
        case Operation::is_low:
            check(index == pin_di_s || index == pin_do_s, "is_low on a pin other than a strobe",
                  index);
            break;
        case Operation::set_state:
            check(call.numbers[0] == 0 && call.numbers[1] == 0, "set_state reserved arguments",
                  call.numbers[0], call.numbers[1]);
            // A pin may be set for a later time than the event, as a pulse's end needs, but not
            // for an earlier one.
            check(call.time >= event_time, "pin state set before the event's time", call.time,
                  event_time);
            switch (index) {
                case pin_hold:
                    check(drives_high_or_low(state), "HOLD state", static_cast<int>(state));
                    // This check also guards the two-element arrays below: the drives use slots 0
                    // and 1, and a third stops here before it could write past the end.
                    check(last.hold_drives < 2, "more than one HOLD pulse in an event");
                    last.hold_time[last.hold_drives] = call.time;
                    last.hold_state[last.hold_drives] = state;
                    ++last.hold_drives;
                    break;
                case pin_tp:
                    check(drives_high_or_low(state), "TP state", static_cast<int>(state));
                    last.tp_state = state;
                    ++last.tp_drives;
                    break;
                case pin_int:
                    check(state == PinState::IntActive || state == PinState::Released,
                          "INT state", static_cast<int>(state));
                    last.int_state = state;
                    ++last.int_drives;
                    break;
                default:
                    // fail does not return, so this case cannot run on into the next.
                    fail("set_state on a pin the chip does not drive that way", index);
            }
            break;
        case Operation::set_state_timed:
            check(is_port_pin(index), "set_state_timed on a pin other than a port pin", index);
            check(call.numbers[0] == 0 && call.numbers[1] == 0 && call.numbers[2] == 0,
                  "port drive timing not zero", call.numbers[0], call.numbers[1]);
            check(call.time >= event_time, "port pin set before the event's time", call.time,
                  event_time);
            check(drives_high_or_low(state) || state == PinState::Released, "port pin state",
                  static_cast<int>(state));
            // Port pins come in order GP0.0 ... GP1.7, all sixteen per data byte.
            check(index == pin_gp0_first + last.port_drives % 16, "port pins out of order",
                  index);
            // Counted after the order check, so the count is the position expected next. With 16
            // drives already made, 16 % 16 is 0 and the seventeenth must be GP0.0 again.
            ++last.port_drives;
            break;
        case Operation::set_change_handler:
            check(phase == Phase::Binding, "set_change_handler outside setup");
            // Works because the pin stores its new handler only after the observer has seen the
            // call; otherwise even the first registration would fail.
            check(pins[index].handler == nullptr, "second handler on one pin", index);
            break;
        default:
            break;
    }
}

// Everything here belongs to setup, so each case first requires the Binding phase. The exact
// arguments and defaults are pinned too, and a change to the chip's setup calls must be matched
// here.
void ChipHost::check_setup_call(const HostCall& call) {
    switch (call.operation) {
        case Operation::read_real_property:
            check(phase == Phase::Binding, "property read outside setup");
            check(std::strcmp(call.text, "CLOCK") == 0, "unknown real property");
            check(call.real == 1000000.0, "CLOCK read with another default");
            break;
        case Operation::read_bool_property:
            check(phase == Phase::Binding, "property read outside setup");
            check(std::strcmp(call.text, "GENERATE_TPCLKOUT") == 0, "unknown boolean property");
            check(call.numbers[0] == 0, "GENERATE_TPCLKOUT read with another default",
                  call.numbers[0]);
            break;
        case Operation::read_int_property: {
            check(phase == Phase::Binding, "property read outside setup");
            check(call.numbers[0] == 0, "trace property read with another default",
                  call.numbers[0]);
            bool known = false;
            for (const char* name : trace_properties) {
                known = known || std::strcmp(call.text, name) == 0;
            }
            check(known, "unknown integer property");
            break;
        }
        case Operation::find_pin:
            check(phase == Phase::Binding, "find_pin outside setup");
            check(call.numbers[0] == 1, "find_pin flags", call.numbers[0]);
            // The host looks the name up before reporting the call and passes -1 for an unknown
            // one, so a wrong name stops here, before the chip receives a null pin.
            check(call.pin >= 0, "find_pin of a pin the part does not have");
            break;
        case Operation::create_popup:
            check(phase == Phase::Binding, "create_popup outside setup");
            check(call.descriptor != nullptr && call.descriptor->width == 30 &&
                      call.descriptor->height == 15,
                  "popup size");
            break;
        case Operation::find_bus:
            check(phase == Phase::Binding, "find_bus outside setup");
            check(call.numbers[0] == 0 && call.numbers[1] == 8 && call.numbers[2] == 1,
                  "find_bus arguments", call.numbers[0], call.numbers[1]);
            check(call.bus >= 0, "find_bus of a bus the part does not have");
            break;
        case Operation::attach_model:
            check(phase == Phase::Binding, "attach_model outside setup");
            check(call.bus == bus_di && call.model == model && call.numbers[0] == 0,
                  "attach_model arguments", call.bus, call.numbers[0]);
            break;
        default:
            break;
    }
}

// Covers the calls of a running chip. Only the two scheduling operations require the Bound phase;
// the others are also accepted during setup.
void ChipHost::check_run_call(const HostCall& call) {
    switch (call.operation) {
        case Operation::drive_value:
            check(call.bus == bus_do, "drive_value on a bus other than DO", call.bus);
            check(call.time >= event_time, "DO driven before the event's time", call.time,
                  event_time);
            check(call.numbers[0] >= 0 && call.numbers[0] <= 255, "DO value not a byte",
                  call.numbers[0]);
            ++last.do_drives;
            // The narrowing to 32 bits loses nothing, because the value was just checked to lie in
            // 0 to 255.
            last.do_value = static_cast<std::int32_t>(call.numbers[0]);
            break;
        case Operation::read_value:
            check(call.bus != bus_do, "read_value on DO");
            break;
        case Operation::print:
            check(call.text != nullptr, "popup format is null");
            // 36 values: every register three times, widened without sign, in index order.
            for (int i = 0; i < 36; ++i) {
                // Each va_arg takes the next value, so the loop must read all of them in order.
                // Values 0, 1 and 2 are compared with regs[0], and values 33 to 35 with regs[11].
                const int value = va_arg(*call.values, int);
                check(value == model->regs[i / 3], "popup value is not the register", i, value);
            }
            ++last.popup_prints;
            break;
        case Operation::log_message: {
            check(call.numbers[0] == 84, "log kind", call.numbers[0]);
            check(call.text != nullptr, "log format is null");
            // Expanding the line as a printf-style host does uses the values the chip passed.
            const int length =
                std::vsnprintf(last_log_line, sizeof last_log_line, call.text, *call.values);
            // vsnprintf returns the length the full line needs, or a negative number on error, so
            // this rejects errors and empty lines. A length below 1100 also means the 2048-byte
            // buffer held the whole line uncut.
            check(length > 0 && length < 1100, "log line length", length);
            check(std::strncmp(last_log_line, "[MCP23016", 9) == 0,
                  "log line without the chip's prefix");
            ++last.log_lines;
            ++total_log_lines;
            break;
        }
        case Operation::schedule_callback:
            check(phase == Phase::Bound, "schedule_callback outside a run");
            check(call.model == model, "callback for another model");
            check(call.numbers[0] == 1, "callback id", call.numbers[0]);
            // Equality passes this check and is left to the next one, which allows it only at
            // INT64_MAX, where no later time can be represented.
            check(call.time >= event_time, "callback scheduled before the event's time",
                  call.time, event_time);
            // A clock edge at the event's own time would never let time move on.
            check(call.time > event_time || event_time == INT64_MAX,
                  "callback at the event's own time", call.time);
            ++last.callbacks_scheduled;
            break;
        case Operation::break_simulation:
            check(call.instance == this, "break names another instance");
            check(call.text != nullptr && call.text[0] != '\0', "break without text");
            // Each break needs a log line of its own within the same event. After one line the
            // first break passes, as 1 > 0, but a second fails, as 1 > 1 is false, until another
            // line is logged.
            check(last.log_lines > last.breaks, "break without a line before it");
            ++last.breaks;
            ++total_breaks;
            break;
        case Operation::schedule_periodic:
            check(phase == Phase::Bound, "schedule_periodic outside a run");
            check(call.model == model, "periodic event for another model");
            check(call.handler != nullptr, "periodic event without a handler");
            // The first sample falls on the current event's time, unlike a clock callback, so time
            // moves on only through the period, which must therefore be positive.
            check(call.time == event_time, "periodic event does not start at the event's time",
                  call.time, event_time);
            check(call.period > 0, "periodic event with a period that never moves time on",
                  call.period);
            check(call.numbers[0] == 2 || call.numbers[0] == 4, "periodic id", call.numbers[0]);
            ++last.periodic_scheduled;
            break;
        default:
            break;
    }
}

}  // namespace checking
