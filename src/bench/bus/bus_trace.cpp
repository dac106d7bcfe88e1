/*
 * Rebuilds the bus events of a transaction from its record, in the order in which the master plans
 * them: address, data, then a repeated start before the next segment. A null chip stands for an
 * address that nobody acknowledged, and ends the lines with a stop.
 */
#include "bench/bus/bus_trace.h"

#include "bench/output/text_format.h"

namespace bench {

namespace {

// Two upper-case hex digits, as the decoder writes them.
std::string hex2(std::uint32_t value) { return hex_byte(value).substr(2); }

// The first level is the highest bit: 01011010 gives 0x5A.
std::uint32_t levels_value(const std::string& levels) {
    std::uint32_t value = 0;
    for (char level : levels) value = value * 2 + (level == '0' ? 0u : 1u);  // undriven reads high
    return value;
}

}  // namespace

std::string bus_trace_lines(const I2cTransaction& t) {
    if (t.raw) return "";
    std::string out;
    // Whether the address was acknowledged.
    auto address = [&](std::size_t s) {
        bool read = s < t.segments.size() && t.segments[s].read;
        I2cTarget target = segment_target(t, s);
        out += std::string(read ? "Address read: " : "Address write: ") + hex2(target.address) + "\n";
        out += target.chip != nullptr ? "ACK\n" : "NACK\n";
        return target.chip != nullptr;
    };
    // A transaction that continues an open one gets its repeated start from the loop instead.
    if (!t.continues || t.chip == nullptr) {
        out += "Start\n";
        if (!address(0)) return out + "Stop\n";
    }
    std::size_t read_index = 0;
    for (std::size_t s = 0; s < t.segments.size(); ++s) {
        const I2cSegment& segment = t.segments[s];
        if (s > 0 || t.continues) {
            out += "Start repeat\n";
            if (!address(s)) return out + "Stop\n";
        }
        for (std::uint8_t byte : segment.bytes) out += "Data write: " + hex2(byte) + "\nACK\n";
        // An abandoned transaction may hold fewer levels than the reads asked for. read_index runs
        // on across segments.
        for (int i = 0; i < segment.read_count && read_index < t.read_levels.size(); ++i) {
            out += "Data read: " + hex2(levels_value(t.read_levels[read_index++])) + "\n";
            out += i + 1 < segment.read_count ? "ACK\n" : "NACK\n";
        }
    }
    if (t.stops) out += "Stop\n";
    return out;
}

}  // namespace bench
