#pragma once

// What the MCU's peripherals (its TWI, its serial port) need of the MCU that owns them: its
// simavr core, the board it sits on, its time, and the few ways a peripheral makes a change
// that others see. The MCU implements it; the peripherals know nothing else of it.

#include <cstdint>
#include <string>

#include "bench/board/mcu_part.h"
#include "bench/circuit/event_kernel.h"

struct avr_t;

namespace mcu {

using bench::SimTime;

class McuView {
public:
    virtual avr_t* avr() const = 0;
    virtual bench::McuBoard& board() = 0;
    // The MCU as the board knows it (to ask whether another master holds the bus).
    virtual const bench::McuPart& part() const = 0;
    virtual const std::string& name() const = 0;
    // The time of the cycle the MCU stands at; the time that cycles take.
    virtual SimTime time_now() const = 0;
    virtual SimTime cycles_time(std::uint64_t cycles) const = 0;
    // The time of the cycle that the present instruction began at.
    virtual SimTime instruction_time() const = 0;
    // The slice ends after the present instruction.
    virtual void stop_slice() = 0;
    // Whether the present instruction runs ahead of another MCU (McuTurns): what others see
    // of it is held back until the MCU's next turn.
    virtual bool running_ahead() const = 0;
    // An event at the time of the present cycle, queued now or, running ahead, at the MCU's
    // next turn; the slice ends after the present instruction.
    virtual void schedule_now(bench::EventTarget* target, std::int64_t arg) = 0;
    // A byte the firmware wrote to the serial port, handed back (SerialPort::take_byte) now
    // or, running ahead, at the MCU's next turn.
    virtual void hold_serial_byte(std::uint8_t byte) = 0;
    // A serial line, cut where it reached the longest line logged whole: logged and handed to
    // the board at the time of the present cycle, as an event of the kernel.
    virtual void defer_serial_line(std::string text, bool cut) = 0;
    // A serial line logged at once (the run's end).
    virtual void log_serial_line(SimTime time, const std::string& text, bool cut) = 0;

protected:
    ~McuView() = default;
};

}  // namespace mcu
