/*
 * Builds the part's forty pins and groups 32 of them into four buses of eight, then answers
 * lookups by the chip's spelling or the scenario's. The buses and the cached pointers refer to
 * elements of pins_, a deque that does not move them as it grows, so the pins are made first and
 * none may be removed. Lookups give null for an unknown name.
 */
#include "bench/circuit/part_pins.h"

namespace bench {

const char* const part_pin_names[40] = {
    "S",     "SR",    "P",     "DI_S",  "DO_S",  "HOLD",  "$INT$", "TP",
    "GP0.0", "GP0.1", "GP0.2", "GP0.3", "GP0.4", "GP0.5", "GP0.6", "GP0.7",
    "GP1.0", "GP1.1", "GP1.2", "GP1.3", "GP1.4", "GP1.5", "GP1.6", "GP1.7",
    "DI0",   "DI1",   "DI2",   "DI3",   "DI4",   "DI5",   "DI6",   "DI7",
    "DO0",   "DO1",   "DO2",   "DO3",   "DO4",   "DO5",   "DO6",   "DO7",
};

// Bus prefixes as the chip asks for them; pin i of a bus is the prefix followed by i.
const char* const part_bus_names[4] = {"GP0.", "GP1.", "DI", "DO"};

PartPins::PartPins(PinContext* context) {
    for (const char* name : part_pin_names) pins_.emplace_back(name, context);
    for (const char* prefix : part_bus_names) {
        std::array<BenchPin*, 8> members{};
        for (int bit = 0; bit < 8; ++bit) {
            members[static_cast<std::size_t>(bit)] = find_pin(std::string(prefix) + static_cast<char>('0' + bit));
        }
        std::string name = prefix;
        // Bus names drop the dot, GP0. becoming GP0, while find_bus matches the prefix at the same
        // index, so buses_ must keep the order of part_bus_names.
        if (name.back() == '.') name.pop_back();
        buses_.emplace_back(name, members);
    }
    // These names must stay in part_pin_names: the accessors dereference the results unchecked.
    s_ = find_pin("S");
    sr_ = find_pin("SR");
    p_ = find_pin("P");
    di_s_ = find_pin("DI_S");
    do_s_ = find_pin("DO_S");
    hold_ = find_pin("HOLD");
    di_ = find_bus("DI");
    dout_ = find_bus("DO");
    find_pin("$INT$")->set_pull_up(true);
    // The bus master holds its side of the decoded interface low while the bus is idle.
    for (const char* name : {"S", "SR", "P", "DI_S", "DO_S"}) find_pin(name)->set_external(Drive::Low, 0);
    find_bus("DI")->set_external(0, 0);
}

BenchPin* PartPins::find_pin(const std::string& name) {
    for (BenchPin& pin : pins_) {
        if (pin.name() == name) return &pin;
    }
    return nullptr;
}

BenchBus* PartPins::find_bus(const std::string& prefix) {
    for (std::size_t i = 0; i < buses_.size(); ++i) {
        if (prefix == part_bus_names[i]) return &buses_[i];
    }
    return nullptr;
}

BenchPin* PartPins::pin_named(const std::string& name) {
    if (name == "INT") return find_pin("$INT$");
    return find_pin(name);
}

BenchBus* PartPins::bus_named(const std::string& name) {
    for (BenchBus& bus : buses_) {
        if (bus.name() == name) return &bus;
    }
    return nullptr;
}

std::string PartPins::user_name(const BenchPin& pin) {
    return pin.name() == "$INT$" ? "INT" : pin.name();
}

// Each take-back puts its change at the front of the present instant, so the latest goes first:
// with orders 7 and 8, taking 8 and then 7 leaves 7 ahead of 8. It also clears the pin's mark, so
// each pass finds one fewer and the loop ends when none is left.
void PartPins::take_back_made_at_once() {
    for (;;) {
        BenchPin* latest = nullptr;
        for (BenchPin& pin : pins_) {
            const std::uint64_t order = pin.made_at_once_order();
            if (order != 0 && (latest == nullptr || order > latest->made_at_once_order())) {
                latest = &pin;
            }
        }
        if (latest == nullptr) return;
        latest->take_back_made_at_once();
    }
}

}  // namespace bench
