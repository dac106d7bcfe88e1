#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/circuit/part_pins.h"

namespace bench {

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

    void time_advancing(SimTime from, SimTime to) override;
    void pin_changed(BenchPin& pin, SimTime time) override;

    std::size_t signals() const { return signals_.size(); }

    // Writes what is still buffered, if finish() did not.
    ~VcdWriter();
    VcdWriter() = default;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

private:
    struct Signal {
        std::string scope;
        std::string name;
        std::string code;
        BenchPin* pin = nullptr;
        BenchBus* bus = nullptr;
        int bus_signal = -1;  // for a pin: the bus it belongs to
        // The levels of the value line last written, one for a pin, eight for a bus (0: none
        // written yet); the rest of the line, the code, never changes.
        char written[8] = {};
        std::size_t written_length = 0;
        bool dirty = false;
    };

    // The most a value line takes without its newline: a bus line is 1 + 8 + 1 + the code.
    static constexpr std::size_t value_chars = 32;
    // "#", a sign, the 19 digits of the largest time and the newline.
    static constexpr std::size_t stamp_chars = 22;
    std::size_t changed_line(Signal& signal, char* text);
    void add_pin(const std::string& scope, const std::string& name, BenchPin& pin);
    void flush(SimTime time);
    void emit(const std::string& text);
    void emit(const char* text, std::size_t size);
    void emit_time(SimTime time);
    std::size_t stamp_at(SimTime time, char* to);
    void write_out();
    void write_to_file(const char* data, std::size_t size);
    void end_at_limit(SimTime time);

    // Output collects here and goes to the file in blocks of 256 KiB, and at the end: the
    // torture second's 40 MiB waveform in some 160 writes, each a call into the system.
    std::vector<char> block_ = std::vector<char>(1 << 18);
    std::size_t block_used_ = 0;

    std::vector<Signal> signals_;
    std::vector<int> dirty_;
    std::FILE* out_ = nullptr;
    bool buses_ = true;
    bool dumped_ = false;
    SimTime last_time_written_ = -1;
    SimTime change_time_ = 0;  // the instant of the changes not yet written
    // The last stamp's digits above its last eight, as "#digits", and their value.
    SimTime stamp_high_ = -1;
    char stamp_high_text_[stamp_chars] = {};
    std::size_t stamp_high_length_ = 0;
    std::uint64_t limit_ = 0;
    bool limit_reached_ = false;
    SimTime ended_at_ = 0;
    std::uint64_t bytes_written_ = 0;
    int write_error_ = 0;
};

// The short identifier codes of VCD: '!' '"' ... '~', then two characters, and so on.
std::string vcd_code(std::size_t index);

}  // namespace bench
