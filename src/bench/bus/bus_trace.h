#pragma once

// A transaction as the bus saw it, one event a line in the words of sigrok's I2C decoder
// ("Start", "Address write: 20", "ACK", "Data read: 5A", "Start repeat", "NACK", "Stop"), so
// that the bench's record of its transactions compares line for line with a decode of the
// waveform's SCL and SDA.

#include <string>

#include "bench/bus/i2c_master.h"

namespace bench {

// The lines of one finished transaction, each ending in '\n'; none for a raw step.
std::string bus_trace_lines(const I2cTransaction& transaction);

}  // namespace bench
