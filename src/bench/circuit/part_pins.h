#pragma once

#include <deque>
#include <string>

#include "bench/circuit/pins.h"

namespace bench {

// The pins and buses of one placed MCP23016 part, as the circuit has them:
// the decoded I2C interface (S, SR, P, DI_S, DO_S, DI0-DI7, DO0-DO7, HOLD), the ports
// GP0.0-GP0.7 and GP1.0-GP1.7, $INT$ (open drain with a pull-up) and TP.
class PartPins {
public:
    explicit PartPins(PinContext* context);
    PartPins(const PartPins&) = delete;
    PartPins& operator=(const PartPins&) = delete;

    // By the names the chip asks for: "$INT$", "GP0.3"; buses by prefix "GP0.", "DI".
    BenchPin* find_pin(const std::string& name);
    BenchBus* find_bus(const std::string& prefix);

    // By the names a scenario and the waveform use: "INT" for "$INT$", "GP0" for "GP0.".
    BenchPin* pin_named(const std::string& name);
    BenchBus* bus_named(const std::string& name);

    std::deque<BenchPin>& pins() { return pins_; }
    // Takes back the changes that pins made at once in the running event (a halting break
    // came after them), latest first, so that they wait in the order they were made.
    void take_back_made_at_once();
    std::deque<BenchBus>& buses() { return buses_; }

    // The pin's name as a scenario writes it.
    static std::string user_name(const BenchPin& pin);

    BenchPin& s() { return *s_; }
    BenchPin& sr() { return *sr_; }
    BenchPin& p() { return *p_; }
    BenchPin& di_s() { return *di_s_; }
    BenchPin& do_s() { return *do_s_; }
    BenchPin& hold() { return *hold_; }
    BenchBus& di() { return *di_; }
    BenchBus& dout() { return *dout_; }

private:
    std::deque<BenchPin> pins_;
    std::deque<BenchBus> buses_;
    // The decoded interface's pins, found once: the I2C master reaches for them at every
    // byte, and HOLD at every change of HOLD, where a search by name would compare strings.
    BenchPin* s_;
    BenchPin* sr_;
    BenchPin* p_;
    BenchPin* di_s_;
    BenchPin* do_s_;
    BenchPin* hold_;
    BenchBus* di_;
    BenchBus* dout_;
};

// Every user-facing pin name of the part, in the order of the waveform.
extern const char* const part_pin_names[40];
extern const char* const part_bus_names[4];

}  // namespace bench
