#pragma once

// The chip's side of the bus, written once for every master. A master (the bench's I2cMaster,
// an MCU's TWI) decides what goes on the bus and when; the acts themselves, on the chips'
// decoded pins, are these: a condition pulse on S, SR or P; a byte written, on DI with DI_S
// rising after its eight bits and falling after its acknowledge; a byte read, DO_S rising, DO
// sampled, DO_S falling after nine bits; the wait on the chip's HOLD after a falling strobe;
// the strobes let go when a master gives the bus up. The bus seen as messages (start, write,
// read, stop), the way simavr's parts see it, with the chip's pins as the one place they land.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/circuit/chip.h"
#include "bench/circuit/event_kernel.h"
#include "bench/circuit/pins.h"

namespace bench {

// A condition of the bus, as the chip's S, SR and P pins report it.
enum class Condition { Start, Restart, Stop };

BenchPin& condition_pin(Chip& chip, Condition condition);

// DO's eight levels (bit 7 first) as the byte the master reads: what is not driven low reads
// high on the wire, through its pull-up.
std::uint8_t levels_byte(const std::string& levels);

// The acts, and the chips whose HOLD a master watches: each master has one, with itself as
// the listener that hears HOLD change.
class ChipBus {
public:
    explicit ChipBus(PinListener* hold_listener) : hold_listener_(hold_listener) {}

    // The condition's pin of each chip rises (a pulse begins) or falls (it ends).
    void raise(Condition condition, const std::vector<Chip*>& chips, SimTime time);
    void lower(Condition condition, const std::vector<Chip*>& chips, SimTime time);
    void raise(Condition condition, Chip& chip, SimTime time);
    void lower(Condition condition, Chip& chip, SimTime time);

    // A byte written: on DI and DI_S rising after its eight bits; DI_S falling after the ninth.
    void put_byte(Chip& chip, std::uint8_t byte, SimTime time);
    void end_write(Chip& chip, SimTime time);
    // A byte read: DO_S rising (the chip puts its byte on DO within that instant), DO's levels
    // sampled, DO_S falling after nine bits.
    void begin_read(Chip& chip, SimTime time);
    std::string sample(Chip& chip) const;
    void end_read(Chip& chip, SimTime time);

    // The wait on HOLD: whether the chip stretches the clock now. A falling HOLD reaches the
    // listener once the chip is watched.
    bool holding(Chip& chip) const;
    void watch(Chip& chip);

    // The master gives the bus up in the middle of an act: the chip's strobes fall.
    void let_go(Chip& chip, SimTime time);

private:
    PinListener* hold_listener_;
    std::vector<Chip*> watched_;
};

}  // namespace bench
