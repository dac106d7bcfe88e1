#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/board/board.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"

namespace serve {

// The steps of ctl that wait for something to come about, wait serial and wait until, on a
// served board. A wait begins at the present and is over when its condition holds at the end
// of an instant, or a serial line it waits for is written, or at its limit, where it fails;
// its check goes into the log then, as a scenario's does. In stepped time the server runs the
// board until the wait is over; in wall-clock time the board goes on with the clock, other
// clients are served, and the answer waits.
class ServedWaits final : public bench::EventTarget,
                          public bench::PinListener,
                          public bench::PeriodicListener,
                          public bench::SerialListener {
public:
    struct Outcome {
        bool passed = false;
        std::string logged;  // the check's line
    };

    ServedWaits(bench::Board& board, bench::BoardSteps& steps, bench::BenchLog& log);

    // Begins a wait serial or wait until step at the present; its number. It is over at once
    // when what it waits for is there already.
    std::uint64_t start(const bench::Step& step);
    bool over(std::uint64_t wait) const;
    bench::SimTime limit(std::uint64_t wait) const;
    // Ends a wait that is not over, failed, at the present (the board stopped).
    void end(std::uint64_t wait);
    // The outcome of a wait that is over; the wait is forgotten.
    Outcome take(std::uint64_t wait);
    // A wait whose client has gone.
    void forget(std::uint64_t wait) { waits_.erase(wait); }
    // Whether a wait goes on.
    bool any() const;
    // The kernel halts once a wait is over: the server runs the board until then.
    void halt_when_over(bool on) { halt_ = on; }

    void fire(bench::SimTime time, std::int64_t arg) override;
    bool looks_at_instant_end(std::int64_t arg) const override;
    void pin_changed(bench::BenchPin& pin, bench::SimTime time) override;
    void periodic_event_ran(bench::SimTime time) override;
    void serial_line(std::size_t mcu, const std::string& text, bench::SimTime time) override;

private:
    struct Wait {
        bench::Step step;
        bench::SimTime started = 0;
        bench::SimTime limit = 0;
        bool at_limit = false;
        bool over = false;
        Outcome outcome;
        std::vector<const bench::BenchPin*> pins;  // what a wait until watches
        const bench::Chip* chip = nullptr;          // whose sampling events it watches, if any
    };

    void watch(Wait& wait, bench::BenchPin& pin);
    void look_soon(bench::SimTime time);
    // Each wait until that holds now is over, and each wait at its limit.
    void look(bench::SimTime time);
    void decide(Wait& wait, bench::SimTime time, bool passed, const std::string& found);
    void decide_at_limit(Wait& wait, bench::SimTime time);

    bench::Board& board_;
    bench::BoardSteps& steps_;
    bench::BenchLog& log_;
    std::map<std::uint64_t, Wait> waits_;
    std::uint64_t last_ = 0;
    std::vector<bench::BenchPin*> listened_;  // each pin listened to once
    bool look_queued_ = false;
    bool halt_ = false;
};

}  // namespace serve
