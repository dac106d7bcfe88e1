#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/circuit/bench_instance.h"

namespace bench {

// A chip as a board places it: its name, address, properties, and when the host starts it.
struct ChipLine {
    std::string name;
    std::uint8_t address = 0;
    SimTime start = 0;  // when the host starts the chip: references taken, timing started
    std::vector<Property> properties;
    int line = 0;  // where the file places it
};

}  // namespace bench
