#pragma once

#include <cstdint>
#include <string>

#include "bench/circuit/event_kernel.h"

struct avr_irq_t;

namespace mcu {

using bench::SimTime;
class AvrMcu;

// UART0, the Arduino's Serial, on simavr's UART: what the firmware writes comes out a line at
// a time ('\r' dropped), and bytes sent to it reach RX one per frame time at the baud rate
// that UBRR0 and U2X0 set. simavr's console output and its wall-clock waits when the firmware
// polls an empty receiver are turned off.
class SerialPort {
public:
    explicit SerialPort(AvrMcu& mcu);

    bool install(std::string& problem);
    // The time one frame (start bit, eight data bits, stop bit) takes at the present rate.
    SimTime frame_time() const;
    void receive(std::uint8_t byte);

private:
    static void byte_written(avr_irq_t* irq, std::uint32_t value, void* param);

    AvrMcu& mcu_;
    avr_irq_t* input_ = nullptr;
    std::string line_;
};

}  // namespace mcu
