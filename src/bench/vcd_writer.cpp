/*
 * Turns level changes on registered pins and buses into VCD text. Chips are added first, which
 * gives each signal its index and code; begin() then writes the header from that table. Pin
 * changes only mark signals dirty, and their levels are read when time moves on and the instant is
 * flushed. finish() flushes what is left and stamps the end.
 */
#include "bench/vcd_writer.h"

#include "bench/text_format.h"

namespace bench {

// Base 94 with the lowest digit first, from '!' to '~': 0 gives "!", 93 gives "~", and 94 gives
// '!' followed by '"'. Testing at the bottom of the loop gives index 0 its one character.
std::string vcd_code(std::size_t index) {
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index != 0);
    return code;
}

void VcdWriter::add_chip(const std::string& scope, PartPins& pins) {
    for (BenchPin& pin : pins.pins()) {
        Signal signal;
        signal.scope = scope;
        signal.name = PartPins::user_name(pin);
        signal.pin = &pin;
        // An index stays valid when signals_ grows, where a pointer to the element would not.
        pin.signal = static_cast<int>(signals_.size());
        pin.add_listener(this);
        signals_.push_back(signal);
    }
    for (std::size_t b = 0; b < pins.buses().size(); ++b) {
        BenchBus& bus = pins.buses()[b];
        Signal signal;
        signal.scope = scope;
        signal.name = bus.name();
        signal.bus = &bus;
        bus.signal = static_cast<int>(signals_.size());
        // The pins must have their indices by now, so buses are added after them; this link lets a
        // pin's change mark its bus too.
        for (int bit = 0; bit < 8; ++bit) {
            signals_[static_cast<std::size_t>(bus.pin(bit).signal)].bus_signal = bus.signal;
        }
        signals_.push_back(signal);
    }
    for (std::size_t i = 0; i < signals_.size(); ++i) signals_[i].code = vcd_code(i);
}

void VcdWriter::emit(const std::string& text) {
    if (out_ != nullptr) std::fwrite(text.data(), 1, text.size(), out_);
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

std::string VcdWriter::value_text(const Signal& signal) const {
    if (signal.bus != nullptr) return "b" + signal.bus->levels() + " " + signal.code;
    return std::string(1, level_char(signal.pin->level())) + signal.code;
}

void VcdWriter::pin_changed(BenchPin& pin, SimTime time) {
    if (pin.signal < 0) return;
    change_time_ = time;
    Signal& signal = signals_[static_cast<std::size_t>(pin.signal)];
    // The flag keeps a signal in dirty_ once, however often it changes within the instant.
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
        emit("#" + signed_to_text(time) + "\n$dumpvars\n");
        // Every signal is written here, dirty or not, giving later flushes a value to compare
        // with.
        for (Signal& signal : signals_) {
            signal.written = value_text(signal);
            signal.dirty = false;
            emit(signal.written + "\n");
        }
        emit("$end\n");
        dirty_.clear();
        dumped_ = true;
        last_time_written_ = time;
        return;
    }
    if (dirty_.empty()) return;
    bool stamped = false;
    for (int index : dirty_) {
        Signal& signal = signals_[static_cast<std::size_t>(index)];
        signal.dirty = false;
        std::string value = value_text(signal);
        if (value == signal.written) continue;  // changed and changed back within the instant
        // The stamp waits for the first real difference, so an instant whose changes all cancelled
        // out leaves no text.
        if (!stamped) {
            emit("#" + signed_to_text(time) + "\n");
            stamped = true;
            last_time_written_ = time;
        }
        signal.written = value;
        emit(value + "\n");
    }
    dirty_.clear();
}

void VcdWriter::time_advancing(SimTime from, SimTime) { flush(from); }

void VcdWriter::finish(SimTime end_time) {
    // If nothing has been dumped yet, the opening values are stamped 0.
    flush(dumped_ ? change_time_ : 0);
    // An end equal to the last stamp adds nothing: after 500, an end of 500 writes no second
    // "#500".
    if (out_ != nullptr && end_time > last_time_written_) emit("#" + signed_to_text(end_time) + "\n");
}

}  // namespace bench
