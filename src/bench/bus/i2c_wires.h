#pragma once

#include <cstdint>

#include "bench/circuit/event_kernel.h"
#include "bench/circuit/pins.h"
#include "bench/output/bench_log.h"

namespace bench {

// What the master puts on the wires at one point of a transaction.
enum class WireAct { Start, Restart, Stop, Byte };

// The bus's two open-drain wires with their pull-ups, as the master drives them: a waveform
// that a logic analyser's I2C decoder reads. Each act is laid out in bit times from the time
// it is played: S takes half a bit (SDA falls a quarter in, then SCL); SR and P half a bit from SCL low;
// a byte nine bits, its eight data bits and the acknowledge bit, each with SDA set a quarter
// into the bit, SCL rising at the half and falling at its end. Between two acts SCL stays
// low, which is where a target's clock stretching shows.
class I2cWires final : public EventTarget {
public:
    I2cWires(EventKernel* kernel, BenchLog* log);

    BenchPin& scl() { return scl_; }
    BenchPin& sda() { return sda_; }

    // acknowledge: the ninth bit of a byte is low (ACK) rather than released (NACK).
    void play(WireAct act, SimTime time, SimTime bit, std::uint8_t byte, bool acknowledge);

    void fire(SimTime time, std::int64_t arg) override;

private:
    enum class Change : std::int64_t { SclLow, SclHigh, SdaLow, SdaHigh };
    void at(SimTime time, Change change);

    EventKernel* kernel_;
    PinContext context_;
    BenchPin scl_;
    BenchPin sda_;
};

}  // namespace bench
