#include <charconv>
#include <cmath>
#include <cstdarg>

#include "host/host_codes.h"
#include "host/pin_state.h"
#include "model/expander_model.h"

namespace mcp23016 {

namespace {

const char* const pin_names[16] = {"GP0.0", "GP0.1", "GP0.2", "GP0.3", "GP0.4", "GP0.5",
                                   "GP0.6", "GP0.7", "GP1.0", "GP1.1", "GP1.2", "GP1.3",
                                   "GP1.4", "GP1.5", "GP1.6", "GP1.7"};

// The codes the part's pins and buses are looked up with, and the popup's; they mean what
// the host says they mean.
constexpr std::int32_t pin_lookup_flags = 1;
constexpr std::int32_t bus_first_bit = 0;
constexpr std::int32_t bus_width = 8;
constexpr std::int32_t bus_lookup_flags = 1;
constexpr std::int32_t attach_flags = 0;
constexpr std::int32_t popup_first_code = 1;
constexpr std::int32_t popup_second_code = 2;
constexpr std::int32_t popup_last_code = 8;
constexpr std::int32_t popup_columns = 30;
constexpr std::int32_t popup_rows = 15;

constexpr double default_clock_hz = 1000000.0;

// The sampling periods, in half periods of the clock.
constexpr SimTime fast_sampling_half_periods = 200;
constexpr SimTime slow_sampling_half_periods = 32000;

// Beyond this the slow sampling period leaves the 64-bit range.
constexpr double max_half_period = 288230376151711.0;  // INT64_MAX / 32000

void log_line(host::HostInstance* instance, const char* format, ...) {
    va_list args;
    va_start(args, format);
    instance->log_message(host::log_kind, format, args);
    va_end(args);
}

// Half a clock period in picoseconds, rounded in the rounding mode in force (166666.67
// becomes 166667). Zero, negative, non-finite or out-of-range results come back as -1.
double rounded_half_period(double clock_hz) {
    if (!std::isfinite(clock_hz) || clock_hz <= 0.0) {
        return -1.0;
    }
    const double half = std::nearbyint(0.5 / clock_hz / 1e-12);
    if (!(half >= 1.0) || half > max_half_period) {
        return -1.0;
    }
    return half;
}

}  // namespace

void ExpanderModel::bind_to_host(host::HostInstance* new_instance,
                                 host::HostCircuit* new_circuit) {
    instance = new_instance;
    circuit = new_circuit;

    pin_di_s = instance->find_pin("DI_S", pin_lookup_flags);
    pin_do_s = instance->find_pin("DO_S", pin_lookup_flags);
    pin_s = instance->find_pin("S", pin_lookup_flags);
    pin_sr = instance->find_pin("SR", pin_lookup_flags);
    pin_p = instance->find_pin("P", pin_lookup_flags);
    pin_tp = instance->find_pin("TP", pin_lookup_flags);
    pin_int = instance->find_pin("$INT$", pin_lookup_flags);
    pin_hold = instance->find_pin("HOLD", pin_lookup_flags);
    for (int bit = 0; bit < 8; ++bit) {
        gp0_pins[bit] = instance->find_pin(pin_names[bit], pin_lookup_flags);
    }
    for (int bit = 0; bit < 8; ++bit) {
        gp1_pins[bit] = instance->find_pin(pin_names[8 + bit], pin_lookup_flags);
    }

    bus_gp0 = instance->find_bus("GP0.", bus_first_bit, bus_width, bus_lookup_flags);
    bus_gp1 = instance->find_bus("GP1.", bus_first_bit, bus_width, bus_lookup_flags);

    pin_di_s->set_change_handler(this, static_cast<host::ModelHandler>(&ExpanderModel::on_write_strobe));
    pin_do_s->set_change_handler(this, static_cast<host::ModelHandler>(&ExpanderModel::on_read_strobe));
    pin_s->set_change_handler(this, static_cast<host::ModelHandler>(&ExpanderModel::on_start));
    pin_sr->set_change_handler(this, static_cast<host::ModelHandler>(&ExpanderModel::on_repeated_start));
    pin_p->set_change_handler(this, static_cast<host::ModelHandler>(&ExpanderModel::on_stop));

    bus_do = instance->find_bus("DO", bus_first_bit, bus_width, bus_lookup_flags);
    bus_di = instance->find_bus("DI", bus_first_bit, bus_width, bus_lookup_flags);
    bus_di->attach_model(this, attach_flags);

    trace_main.open(instance, circuit, "TRACE", "MCP23016");
    trace_intr.open(instance, circuit, "TRACE_INTR", "MCP23016 INTR");
    trace_wr.open(instance, circuit, "TRACE_WR", "MCP23016 WR");
    trace_rd.open(instance, circuit, "TRACE_RD", "MCP23016 RD");

    tp_enabled = instance->read_bool_property("GENERATE_TPCLKOUT", 0);
    derive_periods(instance->read_real_property("CLOCK", default_clock_hz));

    pin_hold->set_state(0, host::set_state_reserved, host::set_state_reserved,
                        host::PinState::DriveLow);

    host::PopupDescriptor descriptor = {popup_first_code, popup_second_code, "MCP23016 Registers",
                                        popup_columns, popup_rows, popup_last_code};
    popup = instance->create_popup(&descriptor);
}

void ExpanderModel::derive_periods(double clock_hz) {
    double half = rounded_half_period(clock_hz);
    if (half < 0.0) {
        // A clock the chip cannot run at would give no period, or one that never moves time
        // forward; fall back to the default and say so whatever the trace levels.
        // The value is spelled here, not by the host's printf, so "nan" and "inf" read the same
        // on every host.
        char value[64] = {};
        std::to_chars(value, value + sizeof value - 1, clock_hz);
        log_line(instance, "[MCP23016] CLOCK %s Hz is not usable; using 1000000 Hz instead",
                 value);
        half = rounded_half_period(default_clock_hz);
    }
    half_period = static_cast<SimTime>(half);
    fast_period = fast_sampling_half_periods * half_period;
    slow_period = slow_sampling_half_periods * half_period;
}

}  // namespace mcp23016
