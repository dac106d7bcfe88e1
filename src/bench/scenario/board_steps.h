#pragma once

#include <string>
#include <vector>

#include "bench/board/board.h"
#include "bench/output/check_record.h"
#include "bench/scenario/scenario.h"

namespace bench {

// Whether eight (or one) levels match an expected pattern, '?' matching any level.
bool matches(const std::string& levels, const std::string& pattern);

// The steps that act on a board at once: set, expect, popup, note, i2c speed, serial. Both
// the scenario player and serve run them; each check is counted and its outcome logged.
class BoardSteps {
public:
    // file: the scenario's, for the lines of failed checks. A client's step (line 0, from
    // serve) is logged as "ctl" when from_clients is set.
    BoardSteps(Board& board, const std::string& file, bool from_clients);

    // Runs one such step at time; the player's own steps (i2c, raw, wait, run, wait serial)
    // do nothing here.
    void run(const Step& step, SimTime time);

    // One check of step, passed or failed, into the log and the counts; one that began
    // before time (a transaction, a wait) with when it began.
    void check(const Step& step, SimTime time, bool ok, const std::string& expected, const std::string& found) {
        check(step, time, time, ok, expected, found);
    }
    void check(const Step& step, SimTime started, SimTime time, bool ok, const std::string& expected,
               const std::string& found);
    // A check that passed with no line of its own in the log (an acknowledged write).
    void pass_silently(const Step& step, SimTime started, SimTime time);
    // A step that failed: its own check where it is one, else one more failure that no check
    // of the scenario stands for.
    void fail(const Step& step, SimTime time, const std::string& text, SimTime started = -1);

    CheckCounts counts;
    // Each check as it ran, for a report; or none.
    std::vector<CheckRecord>* records = nullptr;

private:
    void record(const Step& step, SimTime started, SimTime time, bool ok, const std::string& failure);

    Board& board_;
    const std::string& file_;
    bool from_clients_;
};

}  // namespace bench
