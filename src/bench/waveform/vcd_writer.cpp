#include "bench/waveform/vcd_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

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

void VcdWriter::add_pin(const std::string& scope, const std::string& name, BenchPin& pin) {
    Signal signal;
    signal.scope = scope;
    signal.name = name;
    signal.pin = &pin;
    signal.code = vcd_code(signals_.size());
    pin.signal = static_cast<int>(signals_.size());
    pin.add_recorder(this);
    signals_.push_back(signal);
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
        signals_.push_back(signal);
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
    // Most pieces are a few characters: copied by hand rather than by a library call.
    char* to = block_.data() + block_used_;
    for (std::size_t i = 0; i < size; ++i) to[i] = text[i];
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

// The waveform ends at time, with the values that stood before it.
void VcdWriter::end_at_limit(SimTime time) {
    if (time > last_time_written_) emit_time(time);
    write_out();
    out_ = nullptr;
    limit_reached_ = true;
    ended_at_ = time;
    for (int index : dirty_) signals_[static_cast<std::size_t>(index)].dirty = false;
    dirty_.clear();
}

namespace {

// "00" to "99": a time stamp's digits are made two at a time, half the divisions of one at
// a time; a waveform of the clock output has a stamp of a dozen digits every half period.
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

// The time stamps' last eight digits: below them, a stamp's digits change once in 100 us.
constexpr SimTime stamp_low_span = 100000000;

}  // namespace

void VcdWriter::emit_time(SimTime time) {
    char text[stamp_chars];
    emit(text, stamp_at(time, text));
}

// A stamp's digits above its last eight are kept as text from the stamp before: the stamps
// of a clock's edges, half a period apart, share them for 100 us.
std::size_t VcdWriter::stamp_at(SimTime time, char* to) {
    if (time < stamp_low_span) {
        char text[stamp_chars];
        const std::size_t length = stamp_text(time, text + stamp_chars);
        for (std::size_t i = 0; i < length; ++i) to[i] = text[stamp_chars - length + i];
        return length;
    }
    const SimTime high = time / stamp_low_span;
    if (high != stamp_high_) {
        stamp_high_ = high;
        char text[stamp_chars];
        // "#high\n" without its newline.
        stamp_high_length_ = stamp_text(high, text + stamp_chars) - 1;
        for (std::size_t i = 0; i < stamp_high_length_; ++i) {
            stamp_high_text_[i] = text[stamp_chars - stamp_high_length_ - 1 + i];
        }
    }
    // The kept text whole, as one copy of a known size; the last eight digits go over the
    // rest of it. to has room for the longest stamp.
    std::memcpy(to, stamp_high_text_, sizeof stamp_high_text_);
    char* at = to + stamp_high_length_ + 8;
    *at = '\n';
    auto low = static_cast<std::uint32_t>(time - high * stamp_low_span);
    for (int pairs = 0; pairs < 4; ++pairs) {
        const std::size_t pair = 2 * static_cast<std::size_t>(low % 100);
        low /= 100;
        *--at = digit_pairs[pair + 1];
        *--at = digit_pairs[pair];
    }
    return stamp_high_length_ + 9;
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

// The signal's value line and its newline, written at text when its levels differ from those
// last written (a change can be changed back within its instant); answers its length, or 0.
std::size_t VcdWriter::changed_line(Signal& signal, char* text) {
    std::size_t length = 0;
    if (signal.bus == nullptr) {
        const char level = level_char(signal.pin->level());
        if (signal.written_length == 1 && signal.written[0] == level) return 0;
        signal.written[0] = level;
        signal.written_length = 1;
        text[length++] = level;
    } else {
        char levels[8];
        for (int bit = 7; bit >= 0; --bit) levels[7 - bit] = level_char(signal.bus->pin(bit).level());
        if (signal.written_length == 8 && std::memcmp(signal.written, levels, 8) == 0) return 0;
        std::memcpy(signal.written, levels, 8);
        signal.written_length = 8;
        text[length++] = 'b';
        for (char level : levels) text[length++] = level;
        text[length++] = ' ';
    }
    for (char c : signal.code) text[length++] = c;
    text[length] = '\n';
    return length + 1;
}

void VcdWriter::pin_changed(BenchPin& pin, SimTime time) {
    if (pin.signal < 0) return;
    change_time_ = time;
    Signal& signal = signals_[static_cast<std::size_t>(pin.signal)];
    if (!signal.dirty) {
        signal.dirty = true;
        dirty_.push_back(pin.signal);
    }
    if (signal.bus_signal >= 0) {
        Signal& bus = signals_[static_cast<std::size_t>(signal.bus_signal)];
        if (!bus.dirty) {
            bus.dirty = true;
            dirty_.push_back(signal.bus_signal);
        }
    }
}

void VcdWriter::flush(SimTime time) {
    if (out_ == nullptr) return;
    if (!dumped_) {
        // The values at the end of the first instant, whatever happened within it.
        emit_time(time);
        emit("$dumpvars\n");
        char value[value_chars + 1];
        for (Signal& signal : signals_) {
            signal.written_length = 0;
            signal.dirty = false;
            emit(value, changed_line(signal, value));
        }
        emit("$end\n");
        dirty_.clear();
        dumped_ = true;
        last_time_written_ = time;
        return;
    }
    if (dirty_.empty()) return;
    if (limit_ > 0) {
        // This instant at its longest (a time stamp and each changed value), and the closing
        // time stamp after it, each counted as long as a value line.
        const std::uint64_t bound = (dirty_.size() + 2) * (value_chars + 1);
        if (bytes_written_ + block_used_ + bound > limit_) {
            end_at_limit(time);
            return;
        }
    }
    const std::size_t longest = stamp_chars + dirty_.size() * (value_chars + 1);
    // The instant goes straight into the block, its time stamp and then the lines of the
    // values that changed; none of it stays when every change was changed back.
    if (block_used_ + longest > block_.size()) {
        write_out();
        if (longest > block_.size()) block_.resize(longest);
    }
    char* const stamp = block_.data() + block_used_;
    char* const values = stamp + stamp_at(time, stamp);
    char* at = values;
    for (int index : dirty_) {
        Signal& signal = signals_[static_cast<std::size_t>(index)];
        signal.dirty = false;
        at += changed_line(signal, at);
    }
    dirty_.clear();
    if (at == values) return;
    block_used_ = static_cast<std::size_t>(at - block_.data());
    last_time_written_ = time;
}

void VcdWriter::time_advancing(SimTime from, SimTime) { flush(from); }

void VcdWriter::finish(SimTime end_time) {
    flush(dumped_ ? change_time_ : 0);
    if (out_ != nullptr && end_time > last_time_written_) emit_time(end_time);
    write_out();
}

}  // namespace bench
