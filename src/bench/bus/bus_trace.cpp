#include "bench/bus/bus_trace.h"

#include "bench/bus/chip_bus.h"
#include "bench/output/text_format.h"

namespace bench {

namespace {

// Two upper-case hex digits, as the decoder writes them.
std::string hex2(std::uint32_t value) { return hex_byte(value).substr(2); }

std::string acknowledge(bool acknowledged) { return acknowledged ? "ACK\n" : "NACK\n"; }

}  // namespace

std::string trace_start() { return "Start\n"; }

std::string trace_restart() { return "Start repeat\n"; }

std::string trace_address(std::uint8_t address, bool read, bool acknowledged) {
    return std::string(read ? "Address read: " : "Address write: ") + hex2(address) + "\n" + acknowledge(acknowledged);
}

std::string trace_write(std::uint8_t byte, bool acknowledged) {
    return "Data write: " + hex2(byte) + "\n" + acknowledge(acknowledged);
}

std::string trace_read(std::uint8_t byte, bool acknowledged) {
    return "Data read: " + hex2(byte) + "\n" + acknowledge(acknowledged);
}

std::string trace_stop() { return "Stop\n"; }

std::string bus_trace_lines(const I2cTransaction& t) {
    if (t.raw) return "";
    std::string out;
    // Whether the address was acknowledged.
    auto address = [&](std::size_t s) {
        bool read = s < t.segments.size() && t.segments[s].read;
        I2cTarget target = segment_target(t, s);
        out += trace_address(target.address, read, target.chip != nullptr);
        return target.chip != nullptr;
    };
    if (!t.continues || t.chip == nullptr) {
        out += trace_start();
        if (!address(0)) return out + trace_stop();
    }
    std::size_t read_index = 0;
    for (std::size_t s = 0; s < t.segments.size(); ++s) {
        const I2cSegment& segment = t.segments[s];
        if (s > 0 || t.continues) {
            out += trace_restart();
            if (!address(s)) return out + trace_stop();
        }
        for (std::uint8_t byte : segment.bytes) out += trace_write(byte, true);
        for (int i = 0; i < segment.read_count && read_index < t.read_levels.size(); ++i) {
            out += trace_read(levels_byte(t.read_levels[read_index++]), i + 1 < segment.read_count);
        }
    }
    if (t.stops) out += trace_stop();
    return out;
}

std::string read_from_text(const std::string& who) { return "read from " + who + ":"; }

std::string no_acknowledge_text(std::uint8_t address) { return "no acknowledge from " + hex_byte(address); }

}  // namespace bench
