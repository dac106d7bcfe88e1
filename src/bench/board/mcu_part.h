#pragma once

// A microcontroller on the board, as the bench sees it: an mcu line's part, made by the MCU
// library (src/mcu/, built where simavr is found) through a maker that main hands the runner.
// The bench knows MCUs through these two interfaces only, so that it builds and runs
// without that library (the Windows build) and never links simavr itself.

#include <cstdint>
#include <memory>
#include <string>

#include "bench/output/bench_log.h"
#include "bench/circuit/chip.h"
#include "bench/circuit/event_kernel.h"
#include "bench/bus/i2c_wires.h"
#include "bench/board/mcu_lines.h"
#include "bench/board/mcu_turns.h"
#include "bench/circuit/pins.h"

namespace bench {

class McuPart;

// What an MCU reaches of the board it sits on.
class McuBoard {
public:
    virtual EventKernel& kernel() = 0;
    virtual BenchLog& log() = 0;
    // The chip at an I2C address, or none.
    virtual Chip* chip_at(std::uint8_t address) = 0;
    // The bus's SCL and SDA as the waveform shows them, or none without a waveform.
    virtual I2cWires* wires() = 0;
    // Whether someone other than mcu holds the bus: the bench's own master (a transaction
    // going, or left open) or another MCU.
    virtual bool bus_taken(const McuPart& mcu) = 0;
    // The start of mcu's TWI found the bus taken, at this instant: true when the board starts
    // it again (McuPart::retry_bus) at the instant where asking again once a bit time would
    // first find the bus free; false when the TWI asks again itself, a bit time on.
    virtual bool wait_for_bus(const McuPart& mcu, SimTime bit) = 0;
    // An MCU's TWI let the bus go at time: at the end of a stop, an event scheduled at
    // scheduled_at, or turned off in an instruction beginning at time (scheduled_at time).
    virtual void bus_let_go(SimTime time, SimTime scheduled_at) = 0;
    // The TWI of mcu, waiting for the bus, was turned off in an instruction beginning at time.
    virtual void bus_wait_ends(const McuPart& mcu, SimTime time) = 0;
    // How far mcu may run ahead while its TWI waits for a bus that another MCU holds, which
    // may let it go in any instruction from where it stands on: up to the first ask of its
    // TWI that could then find the bus free.
    virtual SimTime bus_wait_limit(const McuPart& mcu) const = 0;
    // Whether a start of mcu's TWI that is not the board's own comes at an instant where the
    // board's start of another waiting TWI is still to come: the ask that start stands for
    // was queued first.
    virtual bool start_comes_first(const McuPart& mcu) const = 0;
    // Whether the TWI of mcu waits for the bus (wait_for_bus), its start still to come.
    virtual bool waits_for_bus(const McuPart& mcu) const = 0;
    // A transaction of the MCU's ended: its lines for the bus trace.
    virtual void bus_trace(const std::string& lines) = 0;
    // A line the firmware wrote to its serial port, logged already.
    virtual void serial_line(McuPart& mcu, const std::string& text) = 0;
    // The firmware crashed: the run stops at once, with the reason.
    virtual void mcu_crashed(McuPart& mcu, const std::string& text) = 0;
    // The turns that the board's MCUs run in.
    virtual McuTurns& mcu_turns() = 0;
    // Whether a wire line names one of the MCU's pins; whether the board has any.
    virtual bool mcu_wired(const McuPart& mcu) const = 0;
    virtual bool mcus_wired() const = 0;

protected:
    ~McuBoard() = default;
};

class McuPart {
public:
    virtual ~McuPart() = default;
    virtual const std::string& name() const = 0;
    virtual BenchPin& pin(McuPinName pin) = 0;
    // Runs the firmware from its reset at the line's start time.
    virtual void start() = 0;
    // TEXT and a newline to the serial port's RX, a byte at a time at its baud rate.
    virtual void send_serial(const std::string& text, SimTime time) = 0;
    // Whether its TWI holds the bus (from its start to its stop), and since when.
    virtual bool holds_bus(SimTime& since) const = 0;
    // The time from which it runs on: no instruction of its own begins earlier.
    virtual SimTime stands_at() const = 0;
    // Its TWI, waiting for the bus, asks for it again at time (McuBoard::wait_for_bus).
    virtual void retry_bus(SimTime time) = 0;
    // The run ends at time: what is under way is reported.
    virtual void end_of_run(SimTime time) = 0;
};

// Makes the MCU of a line on a board; none with the reason when simavr cannot make it.
using McuMaker = std::unique_ptr<McuPart> (*)(const McuLine& line, McuBoard& board, std::string& problem);

}  // namespace bench
