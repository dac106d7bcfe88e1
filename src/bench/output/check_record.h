#pragma once

// What became of a scenario's run, check by check, for a report that tools read.

#include <cstdint>
#include <string>
#include <vector>

#include "host/sim_time.h"

namespace bench {

using host::SimTime;

// One check as it ran: an expectation, a "wait until", a transaction, or a failure that no
// check stands for.
struct CheckRecord {
    int line = 0;
    std::string round;   // the repeat rounds around it, as Step::round
    std::string source;  // the step as written
    SimTime started = 0;
    SimTime ended = 0;
    bool passed = false;
    std::string failure;  // for a failed one: "expected ..., found ..."
};

// One scenario file's run.
struct RunRecord {
    std::string file;
    std::vector<CheckRecord> checks;
    SimTime ended = 0;  // where the run's time ended
    // Why the run ended before its last check ("" when it did not), and what kind of stop
    // that was ("break", "scenario error", "interrupted", ...); a file that never ran has
    // its reason here too.
    std::string stopped;
    std::string stop_kind;
    std::uint64_t not_run = 0;  // checks that the run never reached
};

}  // namespace bench
