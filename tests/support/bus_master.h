#pragma once

#include <cstdint>
#include <vector>

#include "support/part_host.h"

namespace testing_host {

// The bus master of the tests: whole transactions on the chip's decoded I2C pins, as host
// events on a part host. Every event is 10 us after the one before it.
class BusMaster {
public:
    explicit BusMaster(PartHost& host) : host_(host) {}

    // S, the command, the data bytes, P; the strobe falls after each byte. Returns the time
    // of the last event.
    SimTime write(SimTime start, std::uint8_t command, const std::vector<std::uint8_t>& data);
    // S, the command, SR, count bytes read, P; returns the bytes the chip drove on DO.
    std::vector<std::uint8_t> read(SimTime start, std::uint8_t command, int count);

private:
    void change(int pin, SimTime time, bool high);
    PartHost& host_;
};

}  // namespace testing_host
