#include "bench/waveform/vcd_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bench/output/output_files.h"
#include "bench/output/text_format.h"

namespace bench {

std::string vcd_code(std::size_t index) {
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index != 0);
    return code;
}

namespace {

// "00" to "99", for the digits of a stamp made in full.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// "#time\n", in decimal, written to end just before end; answers its length.
std::size_t stamp_text(SimTime time, char* end) {
    char* at = end;
    *--at = '\n';
    // Negated in unsigned arithmetic: the most negative time has no positive partner.
    std::uint64_t value = time < 0 ? 0 - static_cast<std::uint64_t>(time) : static_cast<std::uint64_t>(time);
    while (value >= 100) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
        value /= 100;
        *--at = digit_pairs[pair + 1];
        *--at = digit_pairs[pair];
    }
    if (value >= 10) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value);
        *--at = digit_pairs[pair + 1];
        *--at = digit_pairs[pair];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    if (time < 0) *--at = '-';
    *--at = '#';
    return static_cast<std::size_t>(end - at);
}

}  // namespace

std::size_t TimeStamps::write_in_full(SimTime time, char* to) {
    char text[room];
    const std::size_t length = stamp_text(time, text + room);
    std::memcpy(to, text + room - length, length);
    return length;
}

void TimeStamps::keep_high(SimTime high) {
    high_ = high;
    char text[room];
    // "#high\n" without its newline.
    high_length_ = stamp_text(high, text + room) - 1;
    std::memcpy(high_text_, text + room - high_length_ - 1, high_length_);
}

void VcdWriter::add_signal(Signal signal) {
    signals_.push_back(std::move(signal));
    changed_.resize(signals_.size());
}

void VcdWriter::add_pin(const std::string& scope, const std::string& name, BenchPin& pin) {
    Signal signal;
    signal.scope = scope;
    signal.name = name;
    signal.pin = &pin;
    signal.code = vcd_code(signals_.size());
    std::memcpy(signal.line + 1, signal.code.data(), signal.code.size());
    signal.line[signal.code.size() + 1] = '\n';
    signal.line_length = signal.code.size() + 2;
    pin.signal = static_cast<int>(signals_.size());
    pin.add_recorder(this);
    add_signal(std::move(signal));
}

void VcdWriter::add_wires(const std::string& scope, const std::vector<BenchPin*>& wires) {
    for (BenchPin* wire : wires) add_pin(scope, wire->name(), *wire);
}

void VcdWriter::add_chip(const std::string& scope, PartPins& pins) {
    for (BenchPin& pin : pins.pins()) add_pin(scope, PartPins::user_name(pin), pin);
    if (!buses_) return;
    for (std::size_t b = 0; b < pins.buses().size(); ++b) {
        BenchBus& bus = pins.buses()[b];
        Signal signal;
        signal.scope = scope;
        signal.name = bus.name();
        signal.bus = &bus;
        bus.signal = static_cast<int>(signals_.size());
        for (int bit = 0; bit < 8; ++bit) {
            signals_[static_cast<std::size_t>(bus.pin(bit).signal)].bus_signal = bus.signal;
        }
        signal.code = vcd_code(signals_.size());
        signal.line[0] = 'b';
        signal.line[9] = ' ';
        std::memcpy(signal.line + 10, signal.code.data(), signal.code.size());
        signal.line[signal.code.size() + 10] = '\n';
        signal.line_length = signal.code.size() + 11;
        add_signal(std::move(signal));
    }
}

VcdWriter::~VcdWriter() { write_out(); }

void VcdWriter::emit(const std::string& text) { emit(text.data(), text.size()); }

void VcdWriter::emit(const char* text, std::size_t size) {
    if (out_ == nullptr) return;
    if (block_used_ + size > block_.size()) {
        write_out();
        if (size > block_.size()) {
            write_to_file(text, size);
            return;
        }
    }
    std::memcpy(block_.data() + block_used_, text, size);
    block_used_ += size;
}

void VcdWriter::write_out() {
    if (out_ != nullptr) write_to_file(block_.data(), block_used_);
    block_used_ = 0;
}

void VcdWriter::write_to_file(const char* data, std::size_t size) {
    const int error = write_all(out_, data, size);
    if (error != 0 && write_error_ == 0) write_error_ = error;
    bytes_written_ += size;
}

void VcdWriter::forget_changes() {
    for (std::size_t i = 0; i < changed_count_; ++i) signals_[static_cast<std::size_t>(changed_[i])].changed = false;
    changed_count_ = 0;
}

// The waveform ends at time, with the values that stood before it.
void VcdWriter::end_at_limit(SimTime time) {
    if (time > last_time_written_) emit_time(time);
    write_out();
    out_ = nullptr;
    limit_reached_ = true;
    ended_at_ = time;
    forget_changes();
}

void VcdWriter::emit_time(SimTime time) {
    char text[TimeStamps::room];
    emit(text, stamps_.write(time, text));
}

void VcdWriter::begin(std::FILE* out) {
    out_ = out;
    emit("$version mcp23016-bench $end\n$timescale 1 ps $end\n");
    std::string scope;
    for (const Signal& signal : signals_) {
        if (signal.scope != scope) {
            if (!scope.empty()) emit("$upscope $end\n");
            scope = signal.scope;
            emit("$scope module " + scope + " $end\n");
        }
        if (signal.bus != nullptr) emit("$var wire 8 " + signal.code + " " + signal.name + " [7:0] $end\n");
        else emit("$var wire 1 " + signal.code + " " + signal.name + " $end\n");
    }
    if (!scope.empty()) emit("$upscope $end\n");
    emit("$enddefinitions $end\n");
}

// The signal's value line, written at at when its levels differ from those last written (a
// change can be changed back within its instant); answers where the next line goes. The
// line goes as one copy of a known size, longer than the line: the instant's room holds
// line_room for each. Inline, for the pins that change in nearly every instant.
inline char* VcdWriter::changed_line(Signal& signal, char* at) {
    if (signal.bus != nullptr) return changed_bus_line(signal, at);
    const char level = level_char(signal.pin->level());
    if (signal.line[0] == level) return at;
    signal.line[0] = level;
    std::memcpy(at, signal.line, pin_line_room);
    return at + signal.line_length;
}

char* VcdWriter::changed_bus_line(Signal& signal, char* at) {
    char levels[8];
    for (int bit = 7; bit >= 0; --bit) levels[7 - bit] = level_char(signal.bus->pin(bit).level());
    if (std::memcmp(signal.line + 1, levels, 8) == 0) return at;
    std::memcpy(signal.line + 1, levels, 8);
    std::memcpy(at, signal.line, line_room);
    return at + signal.line_length;
}

// The values at the end of the first instant, whatever happened within it.
void VcdWriter::dump_values(SimTime time) {
    emit_time(time);
    emit("$dumpvars\n");
    char line[line_room];
    for (Signal& signal : signals_) {
        // As if none had been written, so that every one is.
        std::memset(signal.levels(), 0, signal.level_count());
        emit(line, static_cast<std::size_t>(changed_line(signal, line) - line));
    }
    emit("$end\n");
    forget_changes();
    dumped_ = true;
    last_time_written_ = time;
}

void VcdWriter::flush(SimTime time) {
    if (out_ == nullptr) return;
    if (!dumped_) {
        dump_values(time);
        return;
    }
    if (changed_count_ == 0) return;
    if (limit_ > 0) {
        // This instant at its longest (a time stamp and each changed value), and the closing
        // time stamp after it, each counted as 33 bytes.
        const std::uint64_t bound = (changed_count_ + 2) * (line_room + 1);
        if (bytes_written_ + block_used_ + bound > limit_) {
            end_at_limit(time);
            return;
        }
    }
    const std::size_t longest = TimeStamps::room + changed_count_ * line_room;
    // The instant goes straight into the block, its time stamp and then the lines of the
    // values that changed; none of it stays when every change was changed back.
    if (block_used_ + longest > block_.size()) {
        write_out();
        if (longest > block_.size()) block_.resize(longest);
    }
    char* const stamp = block_.data() + block_used_;
    char* const values = stamp + stamps_.write(time, stamp);
    char* at = values;
    Signal* const signals = signals_.data();
    const int* const changed = changed_.data();
    const std::size_t count = changed_count_;
    for (std::size_t i = 0; i < count; ++i) {
        Signal& signal = signals[changed[i]];
        signal.changed = false;
        at = changed_line(signal, at);
    }
    changed_count_ = 0;
    if (at == values) return;
    block_used_ = static_cast<std::size_t>(at - block_.data());
    last_time_written_ = time;
}

void VcdWriter::finish(SimTime end_time) {
    flush(dumped_ ? change_time_ : 0);
    if (out_ != nullptr && end_time > last_time_written_) emit_time(end_time);
    write_out();
}

}  // namespace bench
