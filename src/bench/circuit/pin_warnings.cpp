#include "bench/circuit/pins.h"

#include "bench/output/text_format.h"

// What a pin reports to the log when the chip or the scenario uses it wrongly. Kept apart
// from the pin's changes (the clock output makes one at every edge), whose calls then need
// no room for a call of their own.

namespace bench {

namespace {

const char* drive_name(Drive drive) {
    return drive == Drive::High ? "high" : drive == Drive::Low ? "low" : "nothing";
}

}  // namespace

// Warned about once, then taken as released.
void BenchPin::set_unknown_state(SimTime time, host::PinState state) {
    warn_unknown_state(state);
    set_state(time, 0, 0, host::PinState::Released);
}

void BenchPin::warn_unknown_state(host::PinState state) {
    if (warned_state_) return;
    warned_state_ = true;
    context_->log->count_warning();
    context_->log->failure(kernel_->now(), context_->chip,
                           "warning: pin " + name_ + " was given the unknown state " +
                               signed_to_text(static_cast<std::int32_t>(state)) +
                               "; taken as released");
}

void BenchPin::warn_contention(SimTime time) {
    context_->log->count_warning();
    context_->log->failure(time, context_->chip,
                           "warning: contention on " + name_ + ": the chip drives " +
                               drive_name(chip_drive_) + ", the scenario drives " +
                               drive_name(external_drive_));
}

}  // namespace bench
