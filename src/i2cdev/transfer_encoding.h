#pragma once

#include <cstddef>
#include <cstdint>

#include "i2cdev/i2c_device.h"

namespace i2cdev {

// The transfer request for messages, as the server decodes it: false (EINVAL) when they do
// not fit in one request.
bool encode_transfer(const Message* messages, std::size_t count, std::uint8_t* body, std::size_t body_max,
                     std::size_t& size);

// Spreads the reply to a transfer over the read messages: 0 or a negative errno value, as an
// adapter answers (ENXIO: nobody acknowledged the address).
int decode_transfer_reply(const std::uint8_t* reply, std::size_t size, Message* messages, std::size_t count);

}  // namespace i2cdev
