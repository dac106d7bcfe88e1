#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/circuit/bench_circuit.h"
#include "bench/circuit/bench_instance.h"
#include "bench/circuit/part_pins.h"
#include "host/model_interface.h"

namespace bench {

// One placed chip: its part (pins, buses, properties, popup), its view of the kernel, and the
// model object that the library made for it.
class Chip final : public EventTarget, public PinListener {
public:
    Chip(std::string name, std::uint8_t address, std::vector<Property> properties,
         const std::string& scenario_file, EventKernel* kernel, BenchLog* log, BreakRecord* breaks);
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // From now on a change of a port pin's level has the chip read its ports (on_step mode 0),
    // once per instant however many pins changed.
    void watch_ports() { watching_ports_ = true; }

    void pin_changed(BenchPin& pin, SimTime time) override;
    void fire(SimTime time, std::int64_t arg) override;

    const std::string name;
    const std::uint8_t address;
    PinContext context;
    PartPins pins;
    BenchInstance instance;
    BenchCircuit circuit;
    host::ModelInterface* model = nullptr;

private:
    EventKernel* kernel_;
    bool watching_ports_ = false;
    bool step_pending_ = false;
};

// "U1 (0x20)"
std::string chip_text(const Chip& chip);

}  // namespace bench
