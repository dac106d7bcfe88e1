#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/output/bench_log.h"
#include "host/host_bus.h"
#include "host/host_pin.h"

namespace bench {

// What a pin shows: driven low or high, floating (nobody drives it), or driven both ways.
enum class Level : std::uint8_t { Low, High, Floating, Conflict };

// One side's drive of a pin: the chip's (from its pin states) or the scenario's.
enum class Drive : std::uint8_t { None, Low, High };

// '0' '1' 'z' 'x', as in a waveform; inline, as the waveform writer asks for every value
// it writes.
inline char level_char(Level level) {
    switch (level) {
        case Level::Low: return '0';
        case Level::High: return '1';
        case Level::Floating: return 'z';
        default: return 'x';
    }
}
const char* level_name(Level level);  // "low" "high" "z" "x"

class BenchPin;
class Net;

// Bench-side watchers of a pin: the waveform writer, the I2C master waiting for HOLD, the
// chip noticing port changes. Called after the chip's own change handler.
class PinListener {
public:
    virtual void pin_changed(BenchPin& pin, SimTime time) = 0;

protected:
    ~PinListener() = default;
};

// Where a pin reports what goes wrong on it.
struct PinContext {
    EventKernel* kernel = nullptr;
    BenchLog* log = nullptr;
    std::string chip;
    // Whether the pins may take a present change at once (see BenchPin::set_state): only
    // where a break can find them to take it back (see PartPins::take_back_made_at_once).
    bool changes_at_once = false;
};

// A pin of a placed part. Its level is the chip's drive where the chip drives it, else the
// scenario's drive, else the pull-up if it has one, else floating. Both driving, opposite
// ways, is a contention. States that the chip sets are queued events taking effect at their
// time; the scenario's drive takes effect at once.
class BenchPin final : public host::HostPin, public EventTarget {
public:
    BenchPin(std::string name, PinContext* context);

    // host::HostPin
    std::int32_t is_high() override;
    std::int32_t is_low() override;
    void set_state(SimTime time, std::int32_t reserved_a, std::int32_t reserved_b,
                   host::PinState state) override;
    void set_state_timed(SimTime time, SimTime timing_a, SimTime timing_b, SimTime timing_c,
                         host::PinState state) override;
    void set_change_handler(host::ModelInterface* model, host::ModelHandler handler) override;

    // A chip drive queued by set_state reaches the pin (arg is a Drive).
    void fire(SimTime time, std::int64_t arg) override;

    // The scenario's drive (also the I2C master's), in effect at once.
    void set_external(Drive drive, SimTime time);
    // A pin with a pull-up reads high when nobody drives it ($INT$, open drain).
    void set_pull_up(bool on) { pull_up_ = on; level_ = compute_level(); }
    // A part's drive and pull-up together, in effect at once (an MCU's port as written).
    void set_drive(Drive drive, bool pull_up, SimTime time) {
        chip_drive_ = drive;
        pull_up_ = pull_up;
        update(time);
    }
    bool pull_up() const { return pull_up_; }
    // Wired to other pins (wire M1.D2 U1.INT): from then on the net's level is the pin's.
    void join(Net* net) {
        net_ = net;
        settle_at_once();
    }
    Net* net() const { return net_; }
    const PinContext& context() const { return *context_; }
    // A listener that acts on a change (the I2C master, the chip's port watch).
    void add_listener(PinListener* listener) {
        listeners_.push_back(listener);
        settle_at_once();
    }
    // A listener that only records that the pin changed in its instant (the waveform writer),
    // which sees the same whether the change comes now or later in the same instant.
    void add_recorder(PinListener* listener) {
        recorders_.push_back(listener);
        settle_at_once();
    }

    const std::string& name() const { return name_; }
    Level level() const { return level_; }
    Drive chip_drive() const { return chip_drive_; }
    Drive external_drive() const { return external_drive_; }

    // Rising edges, for the scenario's period checks.
    std::uint64_t rising_edges() const { return rising_edges_; }
    SimTime last_rise() const { return rises_[rise_slot(rising_edges_ - 1)]; }
    SimTime previous_rise() const { return rises_[rise_slot(rising_edges_ - 2)]; }

    // A halting break inside the event that made changes at once takes them back, as if
    // they were still queued: the pin is as before, and the change waits at the front of the
    // present instant, where its event stood (see EventKernel::schedule_first_now). Answers
    // the order in which the change was made, or 0 when none was made in this event.
    std::uint64_t made_at_once_order() const;
    void take_back_made_at_once();

    // The waveform writer's number for this pin; -1 when none.
    int signal = -1;

private:
    friend class Net;
    Level compute_level() const;
    void update(SimTime time);
    // The pin takes the level, with its edges counted and its handler and watchers told.
    // Inline: a change made at once (the clock output's, every edge) comes straight here.
    void take_level(Level next, SimTime time) {
        if (next == level_) return;
        level_ = next;
        if (next == Level::High) rises_[rise_slot(rising_edges_++)] = time;
        if (told_) answer_change(time);
    }
    // The level of the pin's own drive alone, as on a pin that nobody else drives (one that
    // takes its changes at once); a table, as the clock output drives high and low in turn.
    Level own_level(Drive drive) const {
        static constexpr Level levels[2][3] = {
            {Level::Floating, Level::Low, Level::High},  // no pull-up: None, Low, High
            {Level::High, Level::Low, Level::High},      // pull-up
        };
        return levels[pull_up_ ? 1 : 0][static_cast<std::size_t>(drive)];
    }
    void set_unknown_state(SimTime time, host::PinState state);
    void warn_unknown_state(host::PinState state);
    void warn_contention(SimTime time);
    void answer_change(SimTime time);
    // Someone acts on a change: the handler or a listener that acts.
    bool acted_on() const {
        return !listeners_.empty() || (handler_model_ != nullptr && handler_ != nullptr);
    }
    // Whether a present change may be made at once (see set_state): the context allows it,
    // nobody acts on a change, the scenario does not drive the pin and no wire joins it to
    // others; and whether a change has anyone to tell. Kept as those change.
    void settle_at_once() {
        at_once_ = changes_at_once_ && !acted_on() && external_drive_ == Drive::None &&
                   net_ == nullptr;
        told_ = acted_on() || !recorders_.empty();
    }

    std::string name_;
    PinContext* context_;
    // The context's kernel, held here too: the chip's clock output schedules a pin state at
    // every edge, and this saves a load through the context on each.
    EventKernel* kernel_;
    Drive chip_drive_ = Drive::None;
    Drive external_drive_ = Drive::None;
    bool pull_up_ = false;
    Level level_ = Level::Floating;
    host::ModelInterface* handler_model_ = nullptr;
    host::ModelHandler handler_ = nullptr;
    std::vector<PinListener*> listeners_;  // those that act
    std::vector<PinListener*> recorders_;
    bool told_ = false;  // a change has someone to tell: a handler, a listener or a recorder
    Net* net_ = nullptr;
    bool changes_at_once_;
    bool at_once_ = false;
    // The change made at once in the event numbered at_once_event_, and what it replaced.
    std::uint64_t at_once_event_ = 0;
    std::uint64_t at_once_order_ = 0;
    Drive drive_before_ = Drive::None;
    std::uint64_t rising_edges_ = 0;
    // The times of the latest rises, rise number n in slot n modulo their number: the period
    // checks read the last two, and a change taken back leaves the two before it.
    static constexpr std::size_t rise_slots = 4;
    static std::size_t rise_slot(std::uint64_t rise) { return static_cast<std::size_t>(rise % rise_slots); }
    std::array<SimTime, rise_slots> rises_{};
    bool warned_state_ = false;
};

// Eight pins read or driven as one byte, bit i the pin prefix+i.
class BenchBus final : public host::HostBus {
public:
    BenchBus(std::string name, std::array<BenchPin*, 8> pins);

    // host::HostBus
    void attach_model(host::ModelInterface* model, std::int32_t flags) override;
    void drive_value(SimTime time, std::int32_t value) override;
    std::int32_t read_value() override;

    // The scenario's drive of all eight pins at once.
    void set_external(std::uint8_t value, SimTime time);
    void release_external(SimTime time);

    // The eight levels, bit 7 first, as '0' '1' 'z' 'x'.
    std::string levels() const;
    const std::string& name() const { return name_; }
    BenchPin& pin(int bit) { return *pins_[static_cast<std::size_t>(bit)]; }

    int signal = -1;

private:
    std::string name_;
    std::array<BenchPin*, 8> pins_;
    host::ModelInterface* attached_ = nullptr;
};

}  // namespace bench
