#pragma once

#include <string>
#include <vector>

#include "bench/circuit/pins.h"

namespace bench {

// Pins of several parts wired together (wire M1.D2 U1.INT): one level for all of them, from
// every drive on the net. Driven one way, the net takes it; driven both ways, it is a
// contention, warned in the log; driven by nobody, a pull-up anywhere on it reads high, else it
// floats. Each pin keeps its own drives, so each part and the scenario still drive only
// their own pin.
class Net {
public:
    // The pins' names as the scenario writes them ("M1.PD2", "U1.INT"), for the warnings.
    void add(BenchPin* pin, std::string name);
    const std::vector<BenchPin*>& pins() const { return pins_; }

    Level level() const;
    // A drive or pull-up of one of its pins changed: every pin takes the net's level.
    void update(SimTime time);

private:
    void warn_contention(SimTime time);

    std::vector<BenchPin*> pins_;
    std::vector<std::string> names_;
};

}  // namespace bench
