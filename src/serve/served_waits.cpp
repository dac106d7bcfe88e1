/*
 * Keeps clients' waits by number until each is decided and its outcome taken. start decides a wait
 * at once if it can; otherwise it watches what may change the condition and schedules the limit.
 * Pin changes, sampling events and limits only queue a look, which fire puts off to the end of the
 * instant and which then goes through the open waits. A serial line decides its waits directly.
 * Every verdict passes through decide, which logs the check and marks the wait as over.
 */
#include "serve/served_waits.h"

#include <algorithm>

#include "bench/output/units.h"
#include "bench/scenario/wait_condition.h"

namespace serve {

namespace {

// The event that looks at the waits; any other is a wait's limit, by its number.
constexpr std::int64_t look_event = 0;

}  // namespace

ServedWaits::ServedWaits(bench::Board& board, bench::BoardSteps& steps, bench::BenchLog& log)
    : board_(board), steps_(steps), log_(log) {}

std::uint64_t ServedWaits::start(const bench::Step& step) {
    // The number is also the argument of the limit's event, so it must differ from look_event;
    // counting before use turns a last_ of 0 into 1.
    const std::uint64_t number = ++last_;
    Wait& wait = waits_[number];
    wait.step = step;
    wait.started = board_.now();
    wait.limit = bench::time_after(wait.started, step.time);
    if (step.kind == bench::StepKind::WaitSerial) {
        if (board_.take_serial_line(static_cast<std::size_t>(step.mcu), step.text, true)) {
            decide(wait, wait.started, true, "");
            return number;
        }
    } else {
        std::string seen;
        // Tested before anything is watched: a condition that holds already may bring no further
        // change, and would then be noticed only at the limit.
        if (bench::condition_holds(board_, step, seen)) {
            decide(wait, wait.started, true, seen);
            return number;
        }
        switch (step.until) {
            case bench::UntilKind::Level: watch(wait, bench::until_pin(board_, step)); break;
            case bench::UntilKind::Bus: {
                bench::BenchBus& bus = *board_.chip(static_cast<std::size_t>(step.chip)).pins.bus_named(step.signal);
                for (int bit = 0; bit < 8; ++bit) watch(wait, bus.pin(bit));
                break;
            }
            case bench::UntilKind::Register: {
                // The chip changes its registers when a pin it reads moves and at its sampling
                // events; the clock output it drives changes none.
                bench::Chip& chip = board_.chip(static_cast<std::size_t>(step.chip));
                for (bench::BenchPin& pin : chip.pins.pins()) {
                    if (&pin != chip.pins.pin_named("TP")) watch(wait, pin);
                }
                // Set only where the circuit has no listener, so a second wait on the same chip
                // uses the one set for the first.
                if (!chip.circuit.has_periodic_listener()) chip.circuit.set_periodic_listener(this);
                wait.chip = &chip;
                break;
            }
        }
    }
    // The event is not withdrawn when the wait is decided early; fire then finds the wait over or
    // gone and does nothing.
    board_.kernel().schedule(wait.limit, this, static_cast<std::int64_t>(number));
    return number;
}

// An unknown number counts as over, so a loop that waits for one ends.
bool ServedWaits::over(std::uint64_t wait) const {
    const auto found = waits_.find(wait);
    return found == waits_.end() || found->second.over;
}

bench::SimTime ServedWaits::limit(std::uint64_t wait) const {
    const auto found = waits_.find(wait);
    return found == waits_.end() ? board_.now() : found->second.limit;
}

bool ServedWaits::any() const {
    return std::any_of(waits_.begin(), waits_.end(), [](const auto& each) { return !each.second.over; });
}

void ServedWaits::end(std::uint64_t number) {
    const auto found = waits_.find(number);
    if (found == waits_.end() || found->second.over) return;
    decide_at_limit(found->second, board_.now());
}

// Moves the outcome out and drops the wait, so it can be taken once; an unknown number gives a
// default outcome.
ServedWaits::Outcome ServedWaits::take(std::uint64_t number) {
    const auto found = waits_.find(number);
    if (found == waits_.end()) return {};
    Outcome outcome = std::move(found->second.outcome);
    waits_.erase(found);
    return outcome;
}

void ServedWaits::watch(Wait& wait, bench::BenchPin& pin) {
    wait.pins.push_back(&pin);
    // A pin shared by several waits gets one listener. It stays on after a wait is over, which is
    // why pin_changed tests for open waits.
    if (std::find(listened_.begin(), listened_.end(), &pin) != listened_.end()) return;
    listened_.push_back(&pin);
    pin.add_listener(this);
}

void ServedWaits::pin_changed(bench::BenchPin& pin, bench::SimTime time) {
    if (look_queued_) return;
    for (const auto& [number, wait] : waits_) {
        if (!wait.over && std::find(wait.pins.begin(), wait.pins.end(), &pin) != wait.pins.end()) {
            look_soon(time);
            return;
        }
    }
}

void ServedWaits::periodic_event_ran(bench::SimTime time) {
    if (look_queued_) return;
    for (const auto& [number, wait] : waits_) {
        // The call does not say whose event ran, so an open wait on any chip brings a look.
        if (!wait.over && wait.chip != nullptr) {
            look_soon(time);
            return;
        }
    }
}

void ServedWaits::serial_line(std::size_t mcu, const std::string&, bench::SimTime time) {
    for (auto& [number, wait] : waits_) {
        if (wait.over || wait.step.kind != bench::StepKind::WaitSerial || wait.step.mcu != static_cast<int>(mcu)) continue;
        // Decided without a look, so a line that comes at the very instant of the limit still
        // passes if it is here before that instant's look.
        if (board_.take_serial_line(mcu, wait.step.text, true)) decide(wait, time, true, "");
    }
}

void ServedWaits::look_soon(bench::SimTime time) {
    look_queued_ = true;
    board_.kernel().schedule(time, this, look_event);
}

// The look for the waits comes at the end of its instant; a wait's limit acts.
bool ServedWaits::looks_at_instant_end(std::int64_t arg) const { return arg == look_event; }

void ServedWaits::fire(bench::SimTime time, std::int64_t arg) {
    if (arg != look_event) {
        const auto found = waits_.find(static_cast<std::uint64_t>(arg));
        if (found == waits_.end() || found->second.over) return;
        // Only marks the wait, so that a condition that becomes true later in this instant still
        // counts.
        found->second.at_limit = true;
        if (!look_queued_) look_soon(time);
        return;
    }
    // The waits see the board as it stands at the end of the instant, after every event of
    // this time; one event looks for them all, so that the instant does end.
    if (board_.kernel().pending_at(time)) {
        // Goes behind the events still due at this time. look_queued_ stays set meanwhile, so that
        // no second look is queued.
        board_.kernel().schedule(time, this, look_event);
        return;
    }
    look_queued_ = false;
    look(time);
}

void ServedWaits::look(bench::SimTime time) {
    for (auto& [number, wait] : waits_) {
        if (wait.over) continue;
        std::string seen;
        if (wait.step.kind == bench::StepKind::WaitUntil && bench::condition_holds(board_, wait.step, seen)) {
            decide(wait, time, true, seen);
        } else if (wait.at_limit) {
            decide_at_limit(wait, time);
        }
    }
}

void ServedWaits::decide_at_limit(Wait& wait, bench::SimTime time) {
    if (wait.step.kind == bench::StepKind::WaitSerial) {
        decide(wait, time, false, "none by " + bench::time_text(time));
        return;
    }
    std::string seen;
    // Tested again because end comes here without a look before it.
    const bool holds = bench::condition_holds(board_, wait.step, seen);
    decide(wait, time, holds, holds ? seen : seen + " at the limit, " + bench::time_text(time));
}

// The check, as a scenario's wait logs it; its line is kept for the client and goes to
// whatever else copies the log at the moment.
void ServedWaits::decide(Wait& wait, bench::SimTime time, bool passed, const std::string& found) {
    const bench::Step& step = wait.step;
    std::string expected;
    if (step.kind == bench::StepKind::WaitSerial) {
        expected = "a serial line of " + board_.mcu(static_cast<std::size_t>(step.mcu)).name() + " containing \"" + step.text +
                   "\" within " + bench::time_text(step.time);
    } else {
        expected = bench::condition_text(board_, step);
        // A wait begun at 2 s and decided at 5 s is logged as held after 3 s.
        if (passed) expected += ", held after " + bench::time_text(time - wait.started);
    }
    std::string* outer = log_.copy_target();
    // The log has one copy target, so the check's line goes to the outcome first; the former
    // target is then put back and given the same text.
    log_.copy_to(&wait.outcome.logged);
    steps_.check(step, wait.started, time, passed, expected, found);
    log_.copy_to(outer);
    if (outer != nullptr) outer->append(wait.outcome.logged);
    wait.outcome.passed = passed;
    wait.over = true;
    // Stops the kernel at this instant, so that stepped time does not run on to the limit.
    // conditional_wait turns this on only after start, so a wait decided there halts nothing.
    if (halt_) board_.kernel().halt();
}

}  // namespace serve
