/*
 * Holds the sequence until a condition on a pin, a bus or a register is true, or its limit comes.
 * A condition true at start is checked at once and queues nothing. Otherwise pin changes and the
 * chip's periodic events queue a look, which fire puts off until the instant has no other events
 * pending. The look that ends the wait checks the step and calls the driver.
 */
#include "bench/scenario/until_wait.h"

#include <string>

#include "bench/circuit/event_arg.h"
#include "bench/output/units.h"
#include "bench/scenario/wait_condition.h"

namespace bench {

namespace {

// A look at the condition, or its limit; each carries the wait's generation.
enum class UntilEventKind : std::int64_t { Look, Limit };
using UntilEvent = EventArg<UntilEventKind, 2>;

}  // namespace

UntilWait::UntilWait(Board& board, BoardSteps& steps, EndOfInstant& end_of_instant, SequenceDriver& driver)
    : board_(board), steps_(steps), end_of_instant_(end_of_instant), driver_(driver) {}

bool UntilWait::start(const Step& step, SimTime time) {
    const SimTime limit = time_after(time, step.time);
    // A limit that falls right on time_range_end is refused too. The driver's error stops the run,
    // so no go_on follows this false.
    if (limit >= time_range_end) {
        driver_.scenario_error(step, time, "expected a limit before 9,000,000 s, found " + time_text(step.time) +
                                               " from " + time_text(time));
        return false;
    }
    std::string seen;
    if (condition_holds(board_, step, seen)) {
        steps_.check(step, time, time, true, condition_text(board_, step) + ", held after " + time_text(0), seen);
        return true;
    }
    step_ = &step;
    started_ = time;
    board_.answer_begins();
    ++generation_;
    look_queued_ = false;
    watched_.clear();
    chip_ = nullptr;
    Chip* chip = step.chip >= 0 ? &board_.chip(static_cast<std::size_t>(step.chip)) : nullptr;
    switch (step.until) {
        case UntilKind::Level: watch(until_pin(board_, step)); break;
        case UntilKind::Bus: {
            BenchBus& bus = *chip->pins.bus_named(step.signal);
            for (int bit = 0; bit < 8; ++bit) watch(bus.pin(bit));
            break;
        }
        case UntilKind::Register:
            // The chip changes its registers when a pin it reads moves and at its sampling
            // events; the clock output it drives changes none.
            for (BenchPin& pin : chip->pins.pins()) {
                if (&pin != chip->pins.pin_named("TP")) watch(pin);
            }
            // The listener stays set after the wait; chip_, null outside register waits, makes
            // periodic_event_ran ignore it then.
            if (!chip->circuit.has_periodic_listener()) chip->circuit.set_periodic_listener(this);
            chip_ = chip;
            break;
    }
    board_.set_progress_goal(limit);
    board_.kernel().schedule(limit, this, UntilEvent{UntilEventKind::Limit, generation_}.pack());
    return false;
}

void UntilWait::watch(BenchPin& pin) {
    watched_.push_back(&pin);
    // Listeners are kept from wait to wait, so a pin watched by two waits is listened to once and
    // reports each change once.
    for (const BenchPin* listened : listened_) {
        if (listened == &pin) return;
    }
    listened_.push_back(&pin);
    pin.add_listener(this);
}

void UntilWait::fire(SimTime time, std::int64_t arg) {
    const UntilEvent what = UntilEvent::unpack(arg);
    if (what.index != generation_ || step_ == nullptr) return;
    // Other events of this instant may still change the levels, so the same arg is held back and
    // judged after them. look_queued_ stays true meanwhile, and further changes queue no second
    // look.
    if (board_.kernel().pending_at(time)) {
        end_of_instant_.hold(time, this, arg);
        return;
    }
    if (what.kind == UntilEventKind::Look) {
        look_queued_ = false;
        look(time, false);
    } else {
        look(time, true);
    }
}

void UntilWait::pin_changed(BenchPin& pin, SimTime time) {
    if (step_ == nullptr || look_queued_) return;
    for (const BenchPin* watched : watched_) {
        if (watched != &pin) continue;
        queue_look(time);
        return;
    }
}

void UntilWait::periodic_event_ran(SimTime time) {
    if (step_ == nullptr || chip_ == nullptr || look_queued_) return;
    queue_look(time);
}

void UntilWait::queue_look(SimTime time) {
    look_queued_ = true;
    board_.kernel().schedule(time, this, UntilEvent{UntilEventKind::Look, generation_}.pack());
}

// At the limit the condition is tested once more, so one that becomes true in that very instant
// still passes. A wait begun at 20 ms that holds at 23 ms is logged as held after 3 ms.
void UntilWait::look(SimTime time, bool at_limit) {
    const Step& step = *step_;
    std::string seen;
    const bool holds = condition_holds(board_, step, seen);
    if (!holds && !at_limit) return;
    // The wait is cleared before go_on, which may start the next one on this same object; the
    // local reference still serves the check.
    step_ = nullptr;
    board_.answer_ends();
    watched_.clear();
    chip_ = nullptr;
    // The limit's event, or a look still queued, finds the wait over by its generation.
    ++generation_;
    if (holds) {
        steps_.check(step, started_, time, true, condition_text(board_, step) + ", held after " + time_text(time - started_),
                     seen);
    } else {
        steps_.check(step, started_, time, false, condition_text(board_, step), seen + " at the limit, " + time_text(time));
    }
    driver_.go_on(time);
}

}  // namespace bench
