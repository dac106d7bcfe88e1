#include "bench/circuit/net.h"

namespace bench {

namespace {

const char* drive_word(Drive drive) { return drive == Drive::High ? "high" : "low"; }

}  // namespace

void Net::add(BenchPin* pin, std::string name) {
    pins_.push_back(pin);
    names_.push_back(std::move(name));
    pin->join(this);
}

Level Net::level() const {
    bool high = false;
    bool low = false;
    bool pull_up = false;
    for (const BenchPin* pin : pins_) {
        for (Drive drive : {pin->chip_drive(), pin->external_drive()}) {
            high = high || drive == Drive::High;
            low = low || drive == Drive::Low;
        }
        pull_up = pull_up || pin->pull_up();
    }
    if (high && low) return Level::Conflict;
    if (high) return Level::High;
    if (low) return Level::Low;
    return pull_up ? Level::High : Level::Floating;
}

void Net::update(SimTime time) {
    const Level next = level();
    if (pins_.empty() || next == pins_.front()->level()) return;
    if (next == Level::Conflict) warn_contention(time);
    // A pin's watchers may drive another pin of the net at once (an MCU answering an edge):
    // that update comes back here and finishes first, and this one then finds the level
    // taken.
    for (BenchPin* pin : pins_) pin->take_level(level(), time);
}

// "warning: contention on the net M1.PD2 U1.INT: M1 drives high, U1 drives low".
void Net::warn_contention(SimTime time) {
    std::string net;
    std::string drivers;
    for (std::size_t i = 0; i < pins_.size(); ++i) {
        net += (i > 0 ? " " : "") + names_[i];
        const BenchPin& pin = *pins_[i];
        if (pin.chip_drive() != Drive::None) {
            drivers += (drivers.empty() ? "" : ", ") + pin.context().chip + " drives " + drive_word(pin.chip_drive());
        }
        if (pin.external_drive() != Drive::None) {
            drivers += (drivers.empty() ? "" : ", ") + std::string("the scenario drives ") + names_[i] + " " +
                       drive_word(pin.external_drive());
        }
    }
    BenchLog& log = *pins_.front()->context().log;
    log.count_warning();
    log.failure(time, pins_.front()->context().chip, "warning: contention on the net " + net + ": " + drivers);
}

}  // namespace bench
