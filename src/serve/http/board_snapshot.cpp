/*
 * Builds one JSON text of the whole board by appending to a single string: number and time, then
 * chips, bus trace and MCUs. take() drives it; on the first call find_pins() looks up each chip's
 * pins by name and keeps the pointers with their outside drives, so that later snapshots read the
 * pins directly. Commas are placed by hand: append_mcus() brings its own leading comma, while
 * append_pin() and append_registers() leave it to the caller.
 */
#include "serve/http/board_snapshot.h"

#include "bench/circuit/popup_registers.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "registers/register_table.h"
#include "serve/http/json_text.h"

namespace serve::http {

namespace {

// Position i here is position i in ChipPins::pins and ChipPins::rest, and the list must hold
// shown_pins names: a shorter one would leave null pointers at its end.
const char* const shown_pin_names[BoardSnapshot::shown_pins] = {
    "GP0.0", "GP0.1", "GP0.2", "GP0.3", "GP0.4", "GP0.5", "GP0.6", "GP0.7", "GP1.0",
    "GP1.1", "GP1.2", "GP1.3", "GP1.4", "GP1.5", "GP1.6", "GP1.7", "INT",   "TP",
};

const char* drive_name(bench::Drive drive) {
    switch (drive) {
        case bench::Drive::Low: return "low";
        case bench::Drive::High: return "high";
        default: return "none";
    }
}

// Who sets the pin's level: the chip (an output), the outside (an input driven), or nobody.
const char* driven_by(const bench::BenchPin& pin) {
    // The chip's drive is asked first, so a pin driven from both sides reads as "chip".
    if (pin.chip_drive() != bench::Drive::None) return "chip";
    if (pin.external_drive() != bench::Drive::None) return "outside";
    return "none";
}

// The popup's row of the register, as the chip drew it: "INTCAP0:    0   $00 %00000000".
std::string popup_row(const std::vector<std::string>& rows, const std::string& name) {
    // The colon closes the name, so that a name which only begins another does not match:
    // "INTCAP:" is not found in a row that starts "INTCAP0:".
    const std::string label = name + ":";
    for (const std::string& row : rows) {
        const std::size_t start = row.find_first_not_of(' ');
        if (start != std::string::npos && row.compare(start, label.size(), label) == 0) return row.substr(start);
    }
    return "";
}

// name goes out unescaped and so must be a plain literal, as in the calls here; only text is
// escaped.
void append_field(std::string& out, const char* name, const std::string& text) {
    out += '"';
    out += name;
    out += "\":";
    append_json_string(out, text);
}

void append_pin(std::string& out, const char* name, const bench::BenchPin& pin, bench::Drive rest) {
    out += "{";
    append_field(out, "name", name);
    out += ",";
    append_field(out, "level", std::string(1, bench::level_char(pin.level())));
    out += ",";
    append_field(out, "by", driven_by(pin));
    out += ",";
    append_field(out, "outside", drive_name(pin.external_drive()));
    out += ",";
    append_field(out, "rest", drive_name(rest));
    out += ",\"rises\":" + std::to_string(pin.rising_edges()) + "}";
}

void append_registers(std::string& out, bench::Chip& chip) {
    chip.model->on_run_event(2);
    const bench::PopupScreen* popup = chip.instance.popup();
    // Without a popup the list of rows is empty, and each register still gets its entry, with an
    // empty row text.
    const std::vector<std::string> rows = popup != nullptr ? popup->rows(false) : std::vector<std::string>{};
    out += "\"registers\":[";
    bool first = true;
    for (const mcp23016::RegisterEntry& entry : mcp23016::register_table) {
        const std::string name = entry.name;
        std::uint8_t value = 0;
        if (!first) out += ",";
        first = false;
        out += "{";
        append_field(out, "name", name);
        out += ",";
        append_field(out, "row", popup_row(rows, name));
        // A register the popup does not show has no value, and the page says so.
        if (bench::register_from_popup(rows, name, value)) out += ",\"value\":" + std::to_string(value);
        out += "}";
    }
    out += "]";
}

// Each MCU: its kind, its last serial lines and the pins that wires put on the chips' nets.
void append_mcus(std::string& out, ServedBoard& served) {
    bench::Board& board = served.board();
    const std::vector<bench::McuLine>& lines = served.mcu_lines();
    out += ",\"mcus\":[";
    // lines and the board's MCUs are paired by their index m, so the loop ends with the shorter of
    // the two.
    for (std::size_t m = 0; m < lines.size() && m < board.mcu_count(); ++m) {
        if (m > 0) out += ",";
        out += "{";
        append_field(out, "name", lines[m].name);
        out += ",";
        append_field(out, "kind", lines[m].kind->name);
        const SerialTail::Lines& serial = served.serial_tail().of(m);
        out += ",\"serial\":{\"total\":" + std::to_string(serial.total) + ",\"lines\":[";
        for (std::size_t i = 0; i < serial.lines.size(); ++i) {
            if (i > 0) out += ",";
            append_json_string(out, serial.lines[i]);
        }
        out += "]},\"pins\":[";
        bool first = true;
        for (const bench::WireLine& wire : served.wire_lines()) {
            // The wires of all MCUs share one list, so some are skipped here; the comma therefore
            // hangs on first and not on the position in the list.
            if (wire.mcu != static_cast<int>(m)) continue;
            if (!first) out += ",";
            first = false;
            out += "{";
            append_field(out, "name", wire.mcu_pin_text);
            out += ",";
            append_field(out, "net", board.chip(static_cast<std::size_t>(wire.chip)).name + "." + wire.chip_pin);
            out += ",";
            append_field(out, "level", std::string(1, bench::level_char(board.mcu(m).pin(wire.mcu_pin).level())));
            out += "}";
        }
        out += "]}";
    }
    out += "]";
}

}  // namespace

// Appends an entry per chip without clearing chips_, so it counts on an empty list and on a board
// whose chips are all there at the first snapshot. The pointers are kept, so the pins must stay
// where they are as long as snapshots are taken.
void BoardSnapshot::find_pins(bench::Board& board) {
    for (std::size_t c = 0; c < board.chip_count(); ++c) {
        ChipPins chip;
        for (std::size_t i = 0; i < shown_pins; ++i) {
            chip.pins[i] = board.chip(c).pins.pin_named(shown_pin_names[i]);
            // Read once and kept as the rest drive for good, so the first snapshot has to come
            // before anything outside moves a pin. A pin the chip lacks keeps a null pointer and
            // no drive.
            chip.rest[i] = chip.pins[i] != nullptr ? chip.pins[i]->external_drive() : bench::Drive::None;
        }
        chips_.push_back(chip);
    }
}

std::string BoardSnapshot::take(ServedBoard& served, const BusTraceRing& bus, std::uint64_t number) {
    bench::Board& board = served.board();
    if (chips_.size() != board.chip_count()) find_pins(board);
    std::string out;
    // Room for 4 KB a chip and 4 KB for the rest, 12288 bytes with two chips. It only saves
    // reallocations: a longer text still grows the string.
    out.reserve(4096 * (1 + board.chip_count()));
    out += "{\"number\":" + std::to_string(number) + ",";
    append_field(out, "time", bench::time_text(served.now()));
    out += ",\"time_ps\":" + std::to_string(served.now());
    out += ",\"stepped\":";
    out += served.wall_clock() ? "false" : "true";
    out += ",\"chips\":[";
    for (std::size_t c = 0; c < chips_.size(); ++c) {
        bench::Chip& chip = board.chip(c);
        if (c > 0) out += ",";
        out += "{";
        append_field(out, "name", chip.name);
        out += ",";
        append_field(out, "address", bench::hex_byte(chip.address));
        out += ",\"pins\":[";
        bool first = true;
        for (std::size_t i = 0; i < shown_pins; ++i) {
            // A pin that was not found is left out. If GP0.0 were missing, a comma placed by i > 0
            // would come before the first pin and break the JSON.
            if (chips_[c].pins[i] == nullptr) continue;
            if (!first) out += ",";
            first = false;
            append_pin(out, shown_pin_names[i], *chips_[c].pins[i], chips_[c].rest[i]);
        }
        out += "],";
        append_registers(out, chip);
        out += "}";
    }
    // total counts dropped lines too: after 200 lines it says 200 while the list holds the last
    // 160.
    out += "],\"bus\":{\"total\":" + std::to_string(bus.total()) + ",\"lines\":[";
    bool first = true;
    for (const std::string& line : bus.lines()) {
        if (!first) out += ",";
        first = false;
        append_json_string(out, line);
    }
    out += "]}";
    append_mcus(out, served);
    out += "}";
    return out;
}

}  // namespace serve::http
