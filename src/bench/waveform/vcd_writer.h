#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/circuit/part_pins.h"

namespace bench {

// The text of VCD time stamps, "#time\n", for times that mostly move on by less than a
// millisecond: the digits above the last nine are kept as text from the stamp before, and
// the last nine are made three at a time from a table of the thousand groups "000" to "999".
class TimeStamps {
public:
    // The bytes that write() may touch at its destination: the longest stamp ("#", a sign,
    // 19 digits, the newline) and what the fixed-size copies of its pieces pass it by.
    static constexpr std::size_t room = 32;

    // Writes time's stamp at to and answers its length. Inline: the waveform writer makes
    // one for nearly every instant.
    std::size_t write(SimTime time, char* to) {
        if (time < low_span) return write_in_full(time, to);
        const SimTime high = time / low_span;
        if (high != high_) keep_high(high);
        // The kept text whole, as one copy of a known size; the last nine digits go over
        // the rest of it, each group as a copy of four whose fourth the next one covers.
        std::memcpy(to, high_text_, sizeof high_text_);
        auto low = static_cast<std::uint32_t>(time - high * low_span);
        const std::uint32_t millions = low / 1000000;
        low -= millions * 1000000;
        const std::uint32_t thousands = low / 1000;
        low -= thousands * 1000;
        char* const digits = to + high_length_;
        std::memcpy(digits, &groups_[4 * millions], 4);
        std::memcpy(digits + 3, &groups_[4 * thousands], 4);
        std::memcpy(digits + 6, &groups_[4 * low], 4);
        digits[9] = '\n';
        return high_length_ + 10;
    }

private:
    // The last nine digits span a millisecond: a clock's edges at 1 MHz share the digits
    // above them for a thousand half periods.
    static constexpr SimTime low_span = host::ps_per_ms;
    static constexpr std::array<char, 4000> groups_ = [] {
        std::array<char, 4000> groups{};
        for (std::size_t i = 0; i < 1000; ++i) {
            groups[4 * i] = static_cast<char>('0' + i / 100);
            groups[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
            groups[4 * i + 2] = static_cast<char>('0' + i % 10);
        }
        return groups;
    }();

    // A stamp of the first millisecond or before it, all its digits made.
    static std::size_t write_in_full(SimTime time, char* to);
    void keep_high(SimTime high);

    SimTime high_ = -1;  // the time's whole milliseconds, whose digits are kept
    char high_text_[16] = {};  // "#" and those digits: at most 11 characters
    std::size_t high_length_ = 0;
};

// Writes every pin and bus of every chip as a VCD waveform: one scope per chip, timescale
// 1 ps, a pin as a 1-bit wire, a bus as an 8-bit wire [7:0]; 'z' where nothing drives,
// 'x' where a pin is driven both ways. A time step is written when time moves past it, with
// the values that stand at its end, so zero-width glitches within one instant do not show.
class VcdWriter final : public TimeObserver, public PinListener {
public:
    // Whether a chip's buses go in as 8-bit wires besides their pins; set before add_chip().
    // Some readers take only 1-bit wires.
    void set_buses(bool on) { buses_ = on; }
    // Adds a chip's signals; all chips are added before begin().
    void add_chip(const std::string& scope, PartPins& pins);
    // Adds 1-bit wires of the bench's own under a scope of their own, such as the bus's SCL and SDA.
    void add_wires(const std::string& scope, const std::vector<BenchPin*>& wires);

    // Writes the header to out (opened in binary mode by the caller).
    void begin(std::FILE* out);
    // Writes the changes of the last instant and marks the end of the run at end_time.
    void finish(SimTime end_time);

    // A size in bytes that the file will not pass (0: none). The header and the opening
    // values are always written; at the first instant that would pass the limit, the file
    // ends with that instant's time stamp and nothing more is written.
    void set_limit(std::uint64_t bytes) { limit_ = bytes; }
    bool limit_reached() const { return limit_reached_; }
    SimTime ended_at() const { return ended_at_; }
    // Bytes handed to the file so far, and the error of the first write that failed (0: none).
    std::uint64_t bytes_written() const { return bytes_written_; }
    int write_error() const { return write_error_; }

    // An instant is written when time moves on from it, if anything changed in it.
    void time_advancing(SimTime from, SimTime) override {
        if (changed_count_ != 0 || !dumped_) flush(from);
    }
    // A pin's change only marks its signal, and its bus's, changed; the levels are read
    // when the instant is written.
    void pin_changed(BenchPin& pin, SimTime time) override {
        change_time_ = time;
        Signal& signal = signals_[static_cast<std::size_t>(pin.signal)];
        mark_changed(signal, pin.signal);
        if (signal.bus_signal >= 0) {
            mark_changed(signals_[static_cast<std::size_t>(signal.bus_signal)], signal.bus_signal);
        }
    }

    std::size_t signals() const { return signals_.size(); }

    // Writes what is still buffered, if finish() did not.
    ~VcdWriter();
    VcdWriter() = default;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

private:
    // The most a value line takes with its newline: a bus line is 'b', 8 levels, a space, a
    // code of at most 10 characters (94 to the 10th passes any index) and the newline, 21.
    static constexpr std::size_t line_room = 32;
    // A pin's line, 1 level, the code and the newline, fits in the first half of it.
    static constexpr std::size_t pin_line_room = 16;

    struct Signal {
        std::string scope;
        std::string name;
        std::string code;
        BenchPin* pin = nullptr;
        BenchBus* bus = nullptr;
        int bus_signal = -1;  // for a pin: the bus it belongs to
        // The value line as last written, its levels changed in place: one level and the
        // code for a pin, "b", eight levels, a space and the code for a bus. Levels of 0:
        // none written yet.
        char line[line_room] = {};
        std::size_t line_length = 0;
        bool changed = false;

        char* levels() { return bus == nullptr ? line : line + 1; }
        std::size_t level_count() const { return bus == nullptr ? 1 : 8; }
    };

    void mark_changed(Signal& signal, int index) {
        if (signal.changed) return;
        signal.changed = true;
        changed_[changed_count_++] = index;
    }
    void forget_changes();
    static char* changed_line(Signal& signal, char* at);
    static char* changed_bus_line(Signal& signal, char* at);
    void add_signal(Signal signal);
    void add_pin(const std::string& scope, const std::string& name, BenchPin& pin);
    void flush(SimTime time);
    void dump_values(SimTime time);
    void emit(const std::string& text);
    void emit(const char* text, std::size_t size);
    void emit_time(SimTime time);
    void write_out();
    void write_to_file(const char* data, std::size_t size);
    void end_at_limit(SimTime time);

    // Output collects here and goes to the file in blocks of 256 KiB, and at the end: the
    // torture second's 40 MiB waveform in some 160 writes, each a call into the system.
    std::vector<char> block_ = std::vector<char>(1 << 18);
    std::size_t block_used_ = 0;

    std::vector<Signal> signals_;
    // The signals changed in the present instant, each once, in the order of their first change.
    std::vector<int> changed_;
    std::size_t changed_count_ = 0;
    std::FILE* out_ = nullptr;
    bool buses_ = true;
    bool dumped_ = false;
    SimTime last_time_written_ = -1;
    SimTime change_time_ = 0;  // the instant of the changes not yet written
    TimeStamps stamps_;
    std::uint64_t limit_ = 0;
    bool limit_reached_ = false;
    SimTime ended_at_ = 0;
    std::uint64_t bytes_written_ = 0;
    int write_error_ = 0;
};

// The short identifier codes of VCD: '!' '"' ... '~', then two characters, and so on.
std::string vcd_code(std::size_t index);

}  // namespace bench
