/*
 * Packs I2C messages into one request body and spreads the server's reply back over them. A
 * request has a header for each message but data for writes only; a reply has a status byte, then
 * data for reads only, in message order with nothing between. Decoding therefore needs the same
 * messages in the same order as were encoded.
 */
#include "i2cdev/transfer_encoding.h"

#include <cerrno>
#include <cstring>

#include "wire/wire_protocol.h"

namespace i2cdev {

bool encode_transfer(const Message* messages, std::size_t count, std::uint8_t* body, std::size_t body_max,
                     std::size_t& size) {
    if (count == 0 || count > wire::max_messages || body_max < 2) return false;
    std::size_t at = 0;
    body[at++] = wire::kind_transfer;
    body[at++] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Message& m = messages[i];
        std::size_t payload = m.read ? 0 : m.length;
        // at never exceeds body_max, so the subtraction cannot wrap. On false, body may be partly
        // written while size is untouched.
        if (body_max - at < wire::message_header_bytes + payload) return false;
        wire::put_u16(body + at, m.address);
        wire::put_u16(body + at + 2, static_cast<std::uint16_t>((m.read ? wire::flag_read : 0) |
                                                                (m.length_first ? wire::flag_length_first : 0)));
        wire::put_u16(body + at + 4, m.length);
        at += wire::message_header_bytes;
        if (payload > 0) std::memcpy(body + at, m.data, payload);
        at += payload;
    }
    size = at;
    return true;
}

int decode_transfer_reply(const std::uint8_t* reply, std::size_t size, Message* messages, std::size_t count) {
    if (size < 1) return -EIO;
    switch (reply[0]) {
        case wire::status_ok: break;
        case wire::status_nack: return -ENXIO;
        case wire::status_refused: return -EINVAL;
        case wire::status_failed: return -ETIMEDOUT;
        default: return -EIO;
    }
    std::size_t at = 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (!messages[i].read) continue;
        if (messages[i].length_first) {
            if (size - at < 1) return -EIO;
            const std::size_t more = reply[at];
            // A count out of range ends the message after it, as an adapter gives up there.
            if (more < 1 || more > wire::max_block) return -EPROTO;
            // The count byte stays part of the data: a count of 3 makes the length 4, and at still
            // points to the count, so the copy below takes all four bytes. data must have room for
            // them.
            messages[i].length = static_cast<std::uint16_t>(1 + more);
        }
        if (size - at < messages[i].length) return -EIO;
        // An empty read may have no room at all.
        if (messages[i].length > 0) std::memcpy(messages[i].data, reply + at, messages[i].length);
        at += messages[i].length;
    }
    // Bytes left over are an error too, found only after the read messages have been filled.
    return at == size ? 0 : -EIO;
}

}  // namespace i2cdev
