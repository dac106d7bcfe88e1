#pragma once

// The lines of a scenario that put MCUs on the board and wire them to the chips.

#include <cstdint>
#include <string>

#include "bench/board/firmware_image.h"
#include "bench/board/mcu_kinds.h"
#include "host/sim_time.h"

namespace bench {

// "mcu M1 atmega328p FIRMWARE [clock 16MHz] [start TIME]"
struct McuLine {
    std::string name;
    const McuKind* kind = nullptr;
    std::string firmware;  // the path as written
    FirmwareImage image;   // read when the scenario was checked
    std::uint32_t hertz = 16000000;
    host::SimTime start = 0;
    int line = 0;
};

// "wire M1.PIN CHIP.PIN": an MCU pin and a chip pin on one net.
struct WireLine {
    int mcu = -1;
    McuPinName mcu_pin;
    std::string mcu_pin_text;  // as written: "D2", "PB0"
    int chip = -1;
    std::string chip_pin;      // as the part's user names go: "INT", "GP0.1"
    int line = 0;
};

}  // namespace bench
