#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bus/i2c_master.h"

namespace serve {

// A client's message list, checked: reads and writes, each to its own address; a message to
// another address than the first's is a readdressed segment.
struct TransferRequest {
    std::uint8_t address = 0;  // the first message's
    std::vector<bench::I2cSegment> messages;  // each one of the bus's segments
    std::size_t read_total = 0;          // bytes read, length-first reads counted as 1
    std::size_t length_first_reads = 0;  // each may read up to wire::max_block more
};

// Decodes the body of a transfer request after its kind byte. On any breach of the wire
// rules answers false with a one-line reason.
bool decode_transfer(const std::uint8_t* body, std::size_t size, TransferRequest& request, std::string& reason);

// The request as the log shows it: "i2c 0x20: write 0x06 0x00, restart, read 2"; a message to
// another address than the one before it: "..., restart to 0x21, read 2".
std::string describe_transfer(const TransferRequest& request);

}  // namespace serve
