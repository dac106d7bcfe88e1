/*
 * Turns each bus act into a handful of timed wire changes, queued on the kernel with this object
 * as their target. The kernel later hands each change back through fire, which pulls a wire low or
 * releases it. No act checks the present wire levels, so the caller must play them in bus order.
 */
#include "bench/bus/i2c_wires.h"

namespace bench {

I2cWires::I2cWires(EventKernel* kernel, BenchLog* log)
    : kernel_(kernel), context_{kernel, log, "i2c"}, scl_("SCL", &context_), sda_("SDA", &context_) {
    scl_.set_pull_up(true);
    sda_.set_pull_up(true);
}

void I2cWires::at(SimTime time, Change change) { kernel_->schedule(time, this, static_cast<std::int64_t>(change)); }

void I2cWires::play(WireAct act, SimTime time, SimTime bit, std::uint8_t byte, bool acknowledge) {
    switch (act) {
        case WireAct::Start:
            // A quarter bit in: a start at time 0 shows the idle bus before it.
            at(time + bit / 4, Change::SdaLow);
            at(time + bit / 2, Change::SclLow);
            break;
        case WireAct::Restart:
            // SCL is still low here, so letting SDA rise first cannot read as a stop. SDA then
            // falls with SCL high, which makes the start.
            at(time, Change::SdaHigh);
            at(time + bit / 6, Change::SclHigh);
            at(time + bit / 3, Change::SdaLow);
            at(time + bit / 2, Change::SclLow);
            break;
        case WireAct::Stop:
            at(time, Change::SdaLow);
            at(time + bit / 6, Change::SclHigh);
            at(time + bit / 3, Change::SdaHigh);
            break;
        case WireAct::Byte:
            for (int i = 0; i < 9; ++i) {
                // Bits go out highest first, and the ninth is the acknowledge. With byte 0x40 and
                // a bit of 12 us, i = 1 is high: SDA is released at 15 us, SCL rises at 18 us and
                // falls at 24 us.
                bool high = i < 8 ? ((byte >> (7 - i)) & 1) != 0 : !acknowledge;
                SimTime begin = time + i * bit;
                at(begin + bit / 4, high ? Change::SdaHigh : Change::SdaLow);
                at(begin + bit / 2, Change::SclHigh);
                at(begin + bit, Change::SclLow);
            }
            break;
    }
}

// Open drain: a wire is pulled low or let go to its pull-up.
void I2cWires::fire(SimTime time, std::int64_t arg) {
    switch (static_cast<Change>(arg)) {
        case Change::SclLow: scl_.set_external(Drive::Low, time); break;
        case Change::SclHigh: scl_.set_external(Drive::None, time); break;
        case Change::SdaLow: sda_.set_external(Drive::Low, time); break;
        case Change::SdaHigh: sda_.set_external(Drive::None, time); break;
    }
}

}  // namespace bench
