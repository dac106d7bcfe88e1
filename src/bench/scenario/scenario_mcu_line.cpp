/*
 * Reads the lines that place an MCU and wire its pins to a chip's, and checks them as it reads.
 * Each parser takes the words in order from the LineReader, fills a local McuLine or WireLine and
 * adds it to the Scenario only once the whole line holds, so a line that fails leaves the lists as
 * they were. Wires find their parts among the MCUs and chips read so far, so those lines must come
 * first.
 */
#include "bench/scenario/scenario_lines.h"

#include "bench/circuit/part_pins.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// The clocks an MCU line may give: what an AVR runs at, with room on both sides.
constexpr std::int64_t lowest_clock = 1000;
constexpr std::int64_t highest_clock = 50000000;

// The chip pins that a wire reaches: the ports, INT and TP. The decoded I2C interface is
// the bus's, which an MCU reaches through its TWI.
bool wirable_chip_pin(const std::string& name) {
    // rfind from position 0 is a prefix test. The dot belongs to it: "GP0.3" passes, while the
    // whole bus "GP0" does not.
    return name == "INT" || name == "TP" || name.rfind("GP0.", 0) == 0 || name.rfind("GP1.", 0) == 0;
}

}  // namespace

// A firmware path is taken from the scenario's folder, as the other files it names would be.
std::string beside(const std::string& scenario_file, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
#ifdef _WIN32
    if (path.size() > 1 && path[1] == ':') return path;
#endif
    // Either slash ends the folder: "runs/blink.scn" with "fw.elf" gives "runs/fw.elf", and a
    // scenario file without a folder leaves the path as it is.
    const std::size_t slash = scenario_file.find_last_of("/\\");
    return slash == std::string::npos ? path : scenario_file.substr(0, slash + 1) + path;
}

// Chips and MCUs share one set of names, because a wire's end finds its part by name alone. The
// answer reads on from the caller's "expected a new name; ".
std::string name_taken(const Scenario& scenario, const std::string& name) {
    for (const ChipLine& chip : scenario.chips) {
        if (chip.name == name) return "\"" + name + "\" is placed on line " + signed_to_text(chip.line);
    }
    for (const McuLine& mcu : scenario.mcus) {
        if (mcu.name == name) return "\"" + name + "\" is the MCU of line " + signed_to_text(mcu.line);
    }
    return "";
}

bool parse_mcu_line(LineReader& line, Scenario& scenario) {
    line.skip();
    McuLine mcu;
    mcu.line = line.line();
    if (line.at_end() || line.peek().quoted || !is_identifier(line.peek().text)) {
        return line.fail_expected("an MCU name such as M1 (letters, digits and _)");
    }
    const std::string name = line.peek().text;
    if (is_keyword(name) || is_bus_name(name) || !pin_user_name(name).empty()) {
        return line.fail(line.column_here(), "expected an MCU name, found \"" + name + "\", which steps or pins use");
    }
    const std::string taken = name_taken(scenario, name);
    if (!taken.empty()) return line.fail(line.column_here(), "expected a new name; " + taken);
    mcu.name = name;
    line.skip();
    // The condition also stores the kind, null for an unknown one. It has to be settled before the
    // firmware is loaded, since its flash size, name and architecture are what the image is
    // checked against.
    if (line.at_end() || (mcu.kind = find_mcu_kind(line.peek().text)) == nullptr) {
        return line.fail_expected("an MCU that the bench runs (" + mcu_kind_names() + ")");
    }
    line.skip();
    if (line.at_end()) return line.fail_expected("the firmware file, ELF or Intel HEX, such as sketch.ino.elf");
    mcu.firmware = line.peek().text;
    std::string problem;
    // The reader stays at the firmware word until the image has passed its checks, so their errors
    // point at that word. An image with no device name, or with architecture 0, skips the check in
    // question.
    if (!load_firmware(beside(scenario.file, mcu.firmware), mcu.kind->flash_bytes, mcu.image, problem)) {
        return line.fail(line.column_here(), "expected an AVR firmware, ELF or Intel HEX, found \"" + shown(mcu.firmware) + "\", which " + problem);
    }
    // Code for another device finds its registers, vectors and memories elsewhere.
    if (!mcu.image.device.empty() && mcu.image.device != mcu.kind->name) {
        return line.fail(line.column_here(), "expected firmware built for the " + std::string(mcu.kind->name) + ", found \"" +
                                                 shown(mcu.firmware) + "\", built for the " + shown(mcu.image.device) +
                                                 " (as its device note says)");
    }
    // Code for another core than the MCU's would run, wrongly, from the wrong vectors.
    if (mcu.image.architecture != 0 && mcu.image.architecture != mcu.kind->architecture) {
        return line.fail(line.column_here(), "expected firmware built for the " + std::string(mcu.kind->name) + " (avr" +
                                                 signed_to_text(mcu.kind->architecture) + "), found \"" + shown(mcu.firmware) +
                                                 "\", built for avr" + signed_to_text(mcu.image.architecture));
    }
    line.skip();
    if (line.peek_is("clock")) {
        line.skip();
        std::string number;
        std::string unit;
        std::int64_t hertz = 0;
        // used is the number of words that the clock takes. They are skipped only after the value
        // has been accepted, so an error still points at the clock's first word.
        const std::size_t used = line.at_end() ? 0 : line.number_and_unit(is_frequency_unit, number, unit);
        // A number without its unit is no clock, however near it comes to one.
        if (used > 0 && unit.empty()) {
            return line.fail_expected("the MCU's clock with its unit (Hz, kHz or MHz), such as 16MHz or 8MHz");
        }
        // Both bounds are allowed, and the upper one keeps the value well within 32 bits for the
        // cast below.
        if (used == 0 || !parse_frequency(number, unit, hertz) || hertz < lowest_clock || hertz > highest_clock) {
            return line.fail_expected("the MCU's clock from 1kHz to 50MHz, such as 16MHz or 8MHz");
        }
        for (std::size_t i = 0; i < used; ++i) line.skip();
        mcu.hertz = static_cast<std::uint32_t>(hertz);
    }
    // clock and start are each looked for once, in this order, so a clock written after the start
    // is left over for expect_end.
    if (line.peek_is("start")) {
        line.skip();
        if (!line.read_time(mcu.start, "the time at which the MCU comes out of reset")) return false;
    }
    if (!line.expect_end()) return false;
    scenario.mcus.push_back(std::move(mcu));
    return true;
}

bool parse_wire_line(LineReader& line, Scenario& scenario) {
    line.skip();
    WireLine wire;
    wire.line = line.line();
    // The ends may come in either order: each pass fills the side that its part belongs to, and a
    // negative index marks a side as still open.
    for (int end = 0; end < 2; ++end) {
        if (line.at_end() || line.peek().quoted) return line.fail_expected("a pin with its part's name, such as M1.D2 or U1.INT");
        const std::string text = line.peek().text;
        // The first dot splits part from pin, so "U1.GP0.3" gives "U1" and "GP0.3". Without a dot
        // the whole text is the part and the pin is empty.
        const std::size_t dot = text.find('.');
        const std::string part = text.substr(0, dot);
        const std::string pin = dot == std::string::npos ? "" : text.substr(dot + 1);
        int mcu = -1;
        int chip = -1;
        for (std::size_t i = 0; i < scenario.mcus.size(); ++i) {
            if (scenario.mcus[i].name == part) mcu = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < scenario.chips.size(); ++i) {
            if (scenario.chips[i].name == part) chip = static_cast<int>(i);
        }
        if (mcu >= 0 && wire.mcu < 0) {
            const McuLine& m = scenario.mcus[static_cast<std::size_t>(mcu)];
            if (!parse_mcu_pin(*m.kind, pin, wire.mcu_pin)) {
                return line.fail(line.column_here(), "expected a pin of " + m.name + " (" + m.kind->name + "): " +
                                                         mcu_pin_ranges(*m.kind) + ", found \"" + shown(text) + "\"");
            }
            wire.mcu = mcu;
            wire.mcu_pin_text = pin;
        } else if (chip >= 0 && wire.chip < 0) {
            // The user's name of the pin is what the wire keeps, so the search for a pin already
            // wired compares names of one form.
            const std::string user = pin_user_name(pin);
            if (!wirable_chip_pin(user)) {
                return line.fail(line.column_here(), "expected a pin of " + part + " that a wire reaches: INT, TP, GP0.0-GP0.7 or "
                                                         "GP1.0-GP1.7, found \"" + shown(text) + "\"");
            }
            wire.chip = chip;
            wire.chip_pin = user;
        } else {
            // Reached for an unknown part and for a second pin on the same side. After "U1.INT",
            // another chip pin finds wire.chip set, and the message asks for an MCU's pin.
            return line.fail_expected(end == 0 || wire.chip >= 0 ? "an MCU's pin, such as M1.D2" : "a chip's pin, such as U1.INT");
        }
        // A pin on two wires would join two nets into one behind the user's back.
        for (const WireLine& other : scenario.wires) {
            // Only the end just read is compared with the earlier wires. An MCU's pin is the same
            // when part, port and bit agree, whatever its text.
            const bool same = mcu >= 0 ? other.mcu == wire.mcu && other.mcu_pin.port == wire.mcu_pin.port &&
                                             other.mcu_pin.bit == wire.mcu_pin.bit
                                       : other.chip == wire.chip && other.chip_pin == wire.chip_pin;
            if (same) {
                return line.fail(line.column_here(), "expected a pin not wired yet; \"" + shown(text) + "\" is wired on line " +
                                                         signed_to_text(other.line));
            }
        }
        line.skip();
    }
    if (!line.expect_end()) return false;
    scenario.wires.push_back(wire);
    return true;
}

}  // namespace bench
