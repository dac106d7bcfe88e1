/*
 * Turns a client's transfer body into a checked list of bus segments, and such a list into one
 * line for the log. Decoding moves through the body once and stops at the first broken rule.
 * Describing relies on what decoding leaves behind: the first message's address, and a mark on
 * messages whose address differs from it.
 */
#include "serve/transfer_request.h"

#include "bench/output/text_format.h"
#include "wire/wire_protocol.h"

namespace serve {

// The request is filled as messages pass, so after a false answer it may hold those before the bad
// one and must not be used.
bool decode_transfer(const std::uint8_t* body, std::size_t size, TransferRequest& request, std::string& reason) {
    request = TransferRequest{};
    if (size < 1) {
        reason = "a transfer names how many messages it holds";
        return false;
    }
    const std::size_t count = body[0];
    if (count == 0 || count > wire::max_messages) {
        reason = "a transfer holds 1 to " + std::to_string(wire::max_messages) + " messages, not " + std::to_string(count);
        return false;
    }
    // The offset stays at or below size, as it moves on after a check that the bytes are there;
    // this keeps the unsigned size - at from wrapping round.
    std::size_t at = 1;
    std::size_t data = 0;
    request.messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (size - at < wire::message_header_bytes) {
            reason = "message " + std::to_string(i + 1) + " is cut short";
            return false;
        }
        const std::uint16_t address = wire::get_u16(body + at);
        const std::uint16_t flags = wire::get_u16(body + at + 2);
        const std::size_t length = wire::get_u16(body + at + 4);
        at += wire::message_header_bytes;
        if (address > wire::max_address) {
            reason = "address " + std::to_string(address) + " is not a 7-bit address";
            return false;
        }
        if ((flags & ~(wire::flag_read | wire::flag_length_first)) != 0) {
            reason = "message " + std::to_string(i + 1) + " has flags the bus does not know";
            return false;
        }
        const bool length_first = (flags & wire::flag_length_first) != 0;
        if (length_first && (length != 1 || (flags & wire::flag_read) == 0)) {
            reason = "message " + std::to_string(i + 1) + ": a length-first message is a read of length 1";
            return false;
        }
        if (i == 0) request.address = static_cast<std::uint8_t>(address);
        // What a length-first read brings is not known before it runs, so it counts at its most, 1
        // + 32 = 33. After a write of 8159 bytes one still fits, 8192 in all; after 8160 it is
        // refused.
        data += length_first ? 1 + wire::max_block : length;
        if (data > wire::max_data) {
            reason = "a transfer moves at most " + std::to_string(wire::max_data) + " bytes";
            return false;
        }
        bench::I2cSegment message;
        message.readdressed = address != request.address;
        message.address = static_cast<std::uint8_t>(address);
        message.read = (flags & wire::flag_read) != 0;
        message.length_first = length_first;
        if (length_first) ++request.length_first_reads;
        if (message.read) {
            // A length-first read's count byte is planned by the bus itself.
            message.read_count = length_first ? 0 : static_cast<int>(length);
            request.read_total += length;
        } else {
            // A write of length 0 passes and leaves its bytes empty: a message that is its address
            // alone.
            if (size - at < length) {
                reason = "message " + std::to_string(i + 1) + " has fewer bytes than its length";
                return false;
            }
            message.bytes.assign(body + at, body + at + length);
            at += length;
        }
        request.messages.push_back(std::move(message));
    }
    if (at != size) {
        reason = "bytes after the last message";
        return false;
    }
    return true;
}

std::string describe_transfer(const TransferRequest& request) {
    std::string text = "i2c " + bench::hex_byte(request.address) + ":";
    std::uint8_t address = request.address;
    for (std::size_t i = 0; i < request.messages.size(); ++i) {
        const bench::I2cSegment& message = request.messages[i];
        const std::uint8_t to = message.readdressed ? message.address : request.address;
        // Compares with the message before, not with the first: messages to 0x20, 0x21 and 0x20
        // give "restart to 0x21" and then "restart to 0x20", though the third is not marked
        // readdressed.
        text += i == 0 ? " " : to == address ? ", restart, " : ", restart to " + bench::hex_byte(to) + ", ";
        address = to;
        if (message.length_first) {
            text += "read a count and that many";
        } else if (message.read) {
            text += "read " + std::to_string(message.read_count);
        } else if (message.bytes.empty()) {
            text += "address only";
        } else {
            text += "write";
            for (std::uint8_t byte : message.bytes) text += " " + bench::hex_byte(byte);
        }
    }
    return text;
}

}  // namespace serve
