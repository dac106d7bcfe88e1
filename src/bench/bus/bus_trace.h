#pragma once

// A transaction as the bus saw it, one event a line in the words of sigrok's I2C decoder
// ("Start", "Address write: 20", "ACK", "Data read: 5A", "Start repeat", "NACK", "Stop"), so
// that the bench's record of its transactions compares line for line with a decode of the
// waveform's SCL and SDA. Every master writes its lines with these, and the log's lines of a
// transaction with the words below them.

#include <cstdint>
#include <string>

#include "bench/bus/i2c_master.h"

namespace bench {

// The lines of one act, each ending in '\n'. address is the 7-bit address.
std::string trace_start();
std::string trace_restart();
std::string trace_address(std::uint8_t address, bool read, bool acknowledged);
std::string trace_write(std::uint8_t byte, bool acknowledged);
std::string trace_read(std::uint8_t byte, bool acknowledged);
std::string trace_stop();

// The lines of one finished transaction of the bench's master; none for a raw step.
std::string bus_trace_lines(const I2cTransaction& transaction);

// The log's words for a transaction: "read from U1 (0x20):" before the bytes read from who,
// and "no acknowledge from 0x27".
std::string read_from_text(const std::string& who);
std::string no_acknowledge_text(std::uint8_t address);

}  // namespace bench
