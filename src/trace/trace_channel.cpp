#include "trace/trace_channel.h"

#include <cstdarg>

#include "host/host_codes.h"

namespace mcp23016 {

namespace {

// The bit of a trace property that adds a diagnostic break after each written line.
constexpr unsigned break_bit = 4;

constexpr const char* diagnostic_break_text =
    "Diagnostic breakpoint - see simulation log for details.";

// Appends text at line[length], never past the last place before the terminating zero.
std::uint32_t append(char* line, std::uint32_t length, const char* text) {
    while (*text != '\0' && length < trace_line_size - 1) {
        line[length++] = *text++;
    }
    return length;
}

}  // namespace

void TraceChannel::open(host::HostInstance* new_instance, host::HostCircuit* new_circuit,
                        const char* property, const char* new_prefix) {
    const auto value = static_cast<std::uint8_t>(new_instance->read_int_property(property, 0));
    instance = new_instance;
    circuit = new_circuit;
    prefix = new_prefix;
    level = static_cast<std::uint8_t>(value & ~break_bit);
    break_enabled = static_cast<std::uint8_t>(value & break_bit);
}

int TraceChannel::print(const char* format, ...) {
    // "[prefix] format", with format's own conversions left for the host to expand. A line
    // longer than the buffer is cut.
    char line[trace_line_size];
    std::uint32_t length = append(line, 0, "[");
    length = append(line, length, prefix);
    length = append(line, length, "] ");
    length = append(line, length, format);
    line[length] = '\0';

    va_list args;
    va_start(args, format);
    instance->log_message(host::log_kind, line, args);
    va_end(args);

    if (break_enabled != 0) {
        circuit->break_simulation(instance, diagnostic_break_text);
    }
    return 1;
}

}  // namespace mcp23016
