#pragma once

#include <cstdint>

#include "host/host_circuit.h"
#include "host/host_instance.h"

namespace mcp23016 {

// One named channel into the simulation log, switched by one integer property of the part.
// Callers test `level` themselves (at least 2 prints) so a silent channel costs one compare.
struct TraceChannel {
    host::HostInstance* instance;
    host::HostCircuit* circuit;
    const char* prefix;  // a constant of the library; not copied
    std::uint8_t level;
    std::uint8_t break_enabled;  // 0 or 4: a diagnostic break follows every written line

    void open(host::HostInstance* instance, host::HostCircuit* circuit, const char* property,
              const char* prefix);
    // Hands "[prefix] format" to the log; the host expands format's conversions with the values.
    int print(const char* format, ...);
};

// The level at or above which a channel writes its lines.
constexpr std::uint8_t trace_threshold = 2;

// Longest joined line, terminating zero included.
constexpr std::uint32_t trace_line_size = 1024;

}  // namespace mcp23016
