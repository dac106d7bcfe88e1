#include "bench/circuit/chip.h"

#include "bench/output/text_format.h"

namespace bench {

Chip::Chip(std::string name_in, std::uint8_t address_in, std::vector<Property> properties,
           const std::string& scenario_file, EventKernel* kernel, BenchLog* log, BreakRecord* breaks)
    : name(std::move(name_in)), address(address_in), context{kernel, log, name, true},
      pins(&context), instance(name, scenario_file, std::move(properties), &pins, log, kernel),
      circuit(name, kernel, log, breaks, &pins), kernel_(kernel) {
    for (BenchPin& pin : pins.pins()) {
        if (pin.name().rfind("GP", 0) == 0) pin.add_listener(this);
    }
}

void Chip::pin_changed(BenchPin&, SimTime time) {
    if (!watching_ports_ || step_pending_) return;
    // Queued behind the other pin events of this instant, so that the chip reads the ports
    // once all of them have taken their new levels.
    step_pending_ = true;
    kernel_->schedule(time, this, 0);
}

void Chip::fire(SimTime time, std::int64_t) {
    step_pending_ = false;
    if (model != nullptr) model->on_step(time, 0);
}

std::string chip_text(const Chip& chip) { return chip.name + " (" + hex_byte(chip.address) + ")"; }

}  // namespace bench
