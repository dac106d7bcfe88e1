#include "bench/circuit/pins.h"

#include "bench/circuit/net.h"

namespace bench {

const char* level_name(Level level) {
    switch (level) {
        case Level::Low: return "low";
        case Level::High: return "high";
        case Level::Floating: return "z";
        default: return "x";
    }
}

BenchPin::BenchPin(std::string name, PinContext* context)
    : name_(std::move(name)), context_(context), kernel_(context->kernel),
      changes_at_once_(context->changes_at_once) {
    settle_at_once();
}

std::int32_t BenchPin::is_high() { return level_ == Level::High ? 1 : 0; }

// A floating pin reads as 0; a contended one as neither.
std::int32_t BenchPin::is_low() {
    return level_ == Level::Low || level_ == Level::Floating ? 1 : 0;
}

namespace {

// The drive of each state a chip may give its pin, by the state's number plus one; the
// numbers between are no state. A table rather than a switch: the clock output gives high
// and low in turn, which a chain of comparisons would have to guess at every edge.
struct StateDrive {
    bool known;
    Drive drive;
};
constexpr std::array<StateDrive, 15> state_drives = [] {
    std::array<StateDrive, 15> table{};
    table[static_cast<std::size_t>(host::PinState::DriveLow) + 1] = {true, Drive::Low};
    table[static_cast<std::size_t>(host::PinState::DriveHigh) + 1] = {true, Drive::High};
    table[static_cast<std::size_t>(host::PinState::Released) + 1] = {true, Drive::None};
    // The interrupt output's active state pulls the line low (open drain).
    table[static_cast<std::size_t>(host::PinState::IntActive) + 1] = {true, Drive::Low};
    return table;
}();

}  // namespace

void BenchPin::set_state(SimTime time, std::int32_t, std::int32_t, host::PinState state) {
    const std::uint32_t index = static_cast<std::uint32_t>(state) + 1u;
    if (index >= state_drives.size() || !state_drives[index].known) {
        set_unknown_state(time, state);
        return;
    }
    const Drive drive = state_drives[index].drive;
    // A change for the present instant when nothing else is left to run in it would be the
    // next event anyway. On a pin with no handler and no listener that acts, and with no
    // scenario drive to contend with, it is made at once rather than queued: only a level
    // read later in the caller could tell, and a chip does not read back what it drives.
    if (at_once_ && time <= kernel_->now() && kernel_->present_is_free() &&
        at_once_event_ != kernel_->event_number()) {
        at_once_event_ = kernel_->event_number();
        kernel_->count_event();
        at_once_order_ = kernel_->events_run();
        drive_before_ = chip_drive_;
        chip_drive_ = drive;
        take_level(own_level(drive), kernel_->now());
        return;
    }
    kernel_->schedule(time, this, static_cast<std::int64_t>(drive));
}

std::uint64_t BenchPin::made_at_once_order() const {
    return at_once_event_ == kernel_->event_number() ? at_once_order_ : 0;
}

void BenchPin::take_back_made_at_once() {
    const Drive drive = chip_drive_;
    const Level level = level_;
    chip_drive_ = drive_before_;
    level_ = compute_level();
    if (level_ != level && level == Level::High) --rising_edges_;
    at_once_event_ = 0;
    kernel_->uncount_event();
    kernel_->schedule_first_now(this, static_cast<std::int64_t>(drive));
}

void BenchPin::set_state_timed(SimTime time, SimTime, SimTime, SimTime, host::PinState state) {
    set_state(time, 0, 0, state);
}

void BenchPin::set_change_handler(host::ModelInterface* model, host::ModelHandler handler) {
    handler_model_ = model;
    handler_ = handler;
    settle_at_once();
}

void BenchPin::fire(SimTime time, std::int64_t arg) {
    chip_drive_ = static_cast<Drive>(arg);
    update(time);
}

void BenchPin::set_external(Drive drive, SimTime time) {
    external_drive_ = drive;
    settle_at_once();
    update(time);
}

Level BenchPin::compute_level() const {
    if (chip_drive_ != Drive::None) {
        if (external_drive_ != Drive::None && external_drive_ != chip_drive_) return Level::Conflict;
        return chip_drive_ == Drive::High ? Level::High : Level::Low;
    }
    if (external_drive_ != Drive::None) return external_drive_ == Drive::High ? Level::High : Level::Low;
    return pull_up_ ? Level::High : Level::Floating;
}

void BenchPin::update(SimTime time) {
    if (net_ != nullptr) {
        net_->update(time);
        return;
    }
    const Level next = compute_level();
    if (next == level_) return;
    if (next == Level::Conflict) warn_contention(time);
    take_level(next, time);
}

// The change handed round, in a call of its own: most changes (the clock output's, with no
// waveform) have nobody to tell, and then their update makes no call.
void BenchPin::answer_change(SimTime time) {
    if (acted_on()) {
        // What the handler and the listeners do in answer runs inside this change.
        kernel_->begin_nested();
        if (handler_model_ != nullptr && handler_ != nullptr) {
            (handler_model_->*handler_)(time, level_ == Level::High ? 1 : 0);
        }
        for (PinListener* listener : listeners_) listener->pin_changed(*this, time);
        kernel_->end_nested();
    }
    // The recorders change nothing, so they need no nesting: the clock output's change, made
    // at once with a waveform, has only the waveform to tell.
    for (PinListener* recorder : recorders_) recorder->pin_changed(*this, time);
}

BenchBus::BenchBus(std::string name, std::array<BenchPin*, 8> pins)
    : name_(std::move(name)), pins_(pins) {}

void BenchBus::attach_model(host::ModelInterface* model, std::int32_t) { attached_ = model; }

void BenchBus::drive_value(SimTime time, std::int32_t value) {
    for (int bit = 0; bit < 8; ++bit) {
        bool high = ((static_cast<std::uint32_t>(value) >> bit) & 1u) != 0;
        pins_[static_cast<std::size_t>(bit)]->set_state(
            time, 0, 0, high ? host::PinState::DriveHigh : host::PinState::DriveLow);
    }
}

// Floating and contended pins read as 0.
std::int32_t BenchBus::read_value() {
    std::int32_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (pins_[static_cast<std::size_t>(bit)]->level() == Level::High) value |= 1 << bit;
    }
    return value;
}

void BenchBus::set_external(std::uint8_t value, SimTime time) {
    for (int bit = 0; bit < 8; ++bit) {
        pins_[static_cast<std::size_t>(bit)]->set_external(((value >> bit) & 1) != 0 ? Drive::High : Drive::Low, time);
    }
}

void BenchBus::release_external(SimTime time) {
    for (BenchPin* pin : pins_) pin->set_external(Drive::None, time);
}

std::string BenchBus::levels() const {
    std::string text;
    for (int bit = 7; bit >= 0; --bit) text += level_char(pins_[static_cast<std::size_t>(bit)]->level());
    return text;
}

}  // namespace bench
