/*
 * Turns a transaction into text, one line for each bus event. bus_trace_lines walks the segments
 * in the order in which I2cMaster::plan puts them on the bus, and takes the read bytes from the
 * levels the master sampled. The small functions give the line of one act, so other masters can
 * write the same words as they go.
 */
#include "bench/bus/bus_trace.h"

#include <string_view>

#include "bench/bus/chip_bus.h"
#include "bench/output/text_format.h"

namespace bench {

namespace {

// A line of a byte, "Data write: 3F", and the line of its acknowledge, made in one piece: a
// served board's page has the trace of every transaction written.
std::string byte_lines(std::string_view head, std::uint8_t byte, bool acknowledged) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string lines;
    lines.reserve(head.size() + 9);
    lines += head;
    lines += digits[byte >> 4];
    lines += digits[byte & 0x0F];
    lines += acknowledged ? "\nACK\n" : "\nNACK\n";
    return lines;
}

}  // namespace

std::string trace_start() { return "Start\n"; }

std::string trace_restart() { return "Start repeat\n"; }

std::string trace_address(std::uint8_t address, bool read, bool acknowledged) {
    return byte_lines(read ? "Address read: " : "Address write: ", address, acknowledged);
}

std::string trace_write(std::uint8_t byte, bool acknowledged) { return byte_lines("Data write: ", byte, acknowledged); }

std::string trace_read(std::uint8_t byte, bool acknowledged) { return byte_lines("Data read: ", byte, acknowledged); }

std::string trace_stop() { return "Stop\n"; }

std::string bus_trace_lines(const I2cTransaction& t) {
    if (t.raw) return "";
    std::string out;
    out.reserve(128);
    // Whether the address was acknowledged.
    auto address = [&](std::size_t s) {
        // With no segments there is still an address byte, traced as a write.
        bool read = s < t.segments.size() && t.segments[s].read;
        I2cTarget target = segment_target(t, s);
        out += trace_address(target.address, read, target.chip != nullptr);
        return target.chip != nullptr;
    };
    // A continued transaction has no start of its own: its first segment opens with a repeated
    // start below. The condition matches the one in I2cMaster::plan.
    if (!t.continues || t.chip == nullptr) {
        out += trace_start();
        if (!address(0)) return out + trace_stop();
    }
    // Counts across segments, as read_levels is one list for the whole transaction.
    std::size_t read_index = 0;
    for (std::size_t s = 0; s < t.segments.size(); ++s) {
        const I2cSegment& segment = t.segments[s];
        if (s > 0 || t.continues) {
            out += trace_restart();
            if (!address(s)) return out + trace_stop();
        }
        for (std::uint8_t byte : segment.bytes) out += trace_write(byte, true);
        // An abandoned transaction may have fewer levels than read_count, hence the second bound.
        // A read_count of 3 gives ACK, ACK, NACK.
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
