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
    // The run ends at time: what is under way is reported.
    virtual void end_of_run(SimTime time) = 0;
};

// Makes the MCU of a line on a board; none with the reason when simavr cannot make it.
using McuMaker = std::unique_ptr<McuPart> (*)(const McuLine& line, McuBoard& board, std::string& problem);

}  // namespace bench
