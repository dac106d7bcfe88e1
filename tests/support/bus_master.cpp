/*
 * Plays the bus master side of an I2C transaction by changing the chip's decoded strobe pins one
 * event at a time. Both transactions share a running time that moves on by one step before each
 * event after the first, and every event goes through one helper into the part host, which calls
 * the chip's handler before returning.
 */
#include "support/bus_master.h"

namespace testing_host {

namespace {

constexpr SimTime step = 10'000'000;

}  // namespace

// Low is passed as level -1, because a level of 0 makes both is_high and is_low answer no.
void BusMaster::change(int pin, SimTime time, bool high) {
    host_.change_pin(pin, high ? 1 : -1, time, high ? 1 : 0);
}

SimTime BusMaster::write(SimTime start, std::uint8_t command,
                         const std::vector<std::uint8_t>& data) {
    SimTime time = start;
    change(pin_p, time, false);
    change(pin_s, time += step, true);
    std::vector<std::uint8_t> bytes{command};
    bytes.insert(bytes.end(), data.begin(), data.end());
    for (std::uint8_t byte : bytes) {
        // The value must be on DI before the strobe rises, since the handler runs inside that
        // change.
        host_.buses[bus_di].value = byte;
        change(pin_di_s, time += step, true);
        change(pin_di_s, time += step, false);
    }
    change(pin_s, time += step, false);
    change(pin_p, time += step, true);
    return time;
}

std::vector<std::uint8_t> BusMaster::read(SimTime start, std::uint8_t command, int count) {
    SimTime time = start;
    change(pin_p, time, false);
    change(pin_s, time += step, true);
    host_.buses[bus_di].value = command;
    change(pin_di_s, time += step, true);
    change(pin_di_s, time += step, false);
    change(pin_s, time += step, false);
    change(pin_sr, time += step, true);
    std::vector<std::uint8_t> bytes;
    Bus& data_out = host_.buses[bus_do];
    for (int n = 0; n < count; ++n) {
        // Clearing the mark before each strobe shows whether the chip drove DO this time, so a
        // silent strobe adds no byte and the result can be shorter than count.
        data_out.last_driven = -1;
        change(pin_do_s, time += step, true);
        if (data_out.last_driven >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(data_out.last_driven));
        }
        change(pin_do_s, time += step, false);
    }
    change(pin_sr, time += step, false);
    change(pin_p, time += step, true);
    return bytes;
}

}  // namespace testing_host
