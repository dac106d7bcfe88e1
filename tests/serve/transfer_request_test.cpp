// The server's decoding of a transfer request: what it accepts, what it refuses and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/transfer_request.h"
#include "wire/wire_protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out one message: a six-byte header of address, flags and length, then the data. The length
// is not taken from data, so a case can claim 3 bytes and supply 2, and a read can ask for bytes
// while carrying none.
Bytes message(std::uint16_t address, std::uint16_t flags, std::uint16_t length, Bytes data = {}) {
    Bytes out(6);
    wire::put_u16(out.data(), address);
    wire::put_u16(out.data() + 2, flags);
    wire::put_u16(out.data() + 4, length);
    for (std::uint8_t byte : data) out.push_back(byte);
    return out;
}

// Puts the count byte in front of the joined messages. A negative count means the real number of
// messages; any other value is written as given, so one message with count 2 makes a body that
// promises more than it holds. The cast keeps only the low 8 bits.
Bytes transfer(std::vector<Bytes> messages, int count = -1) {
    Bytes out{static_cast<std::uint8_t>(count < 0 ? messages.size() : static_cast<std::size_t>(count))};
    for (const Bytes& m : messages) {
        for (std::uint8_t byte : m) out.push_back(byte);
    }
    return out;
}

TEST(TransferRequest, WriteRestartReadDecodesInOrder) {
    // The body is 14 bytes: the count, 7 for the write with its one data byte, and 6 for the read,
    // whose length of 2 is a number of bytes wanted, not bytes that follow.
    Bytes body = transfer({message(0x20, 0, 1, {0x06}), message(0x20, wire::flag_read, 2)});
    serve::TransferRequest request;
    std::string reason;
    ASSERT_TRUE(serve::decode_transfer(body.data(), body.size(), request, reason)) << reason;
    EXPECT_EQ(request.address, 0x20);
    // Stops the test on a wrong size, because the lines below index both messages.
    ASSERT_EQ(request.messages.size(), 2u);
    EXPECT_FALSE(request.messages[0].read);
    EXPECT_EQ(request.messages[0].bytes, Bytes{0x06});
    EXPECT_TRUE(request.messages[1].read);
    EXPECT_EQ(request.messages[1].read_count, 2);
    EXPECT_EQ(request.read_total, 2u);
    EXPECT_EQ(serve::describe_transfer(request), "i2c 0x20: write 0x06, restart, read 2");
}

struct AddressCase {
    const char* name;
    std::vector<std::uint16_t> addresses;  // alternately a write of 0x00 and a read of 1
    // One entry per address, true where it differs from the first message's, not from the previous
    // one's. With 0x20, 0x21, 0x21 the third is true although the log says only restart; with
    // 0x20, 0x21, 0x20 it is false although the log says restart to 0x20.
    std::vector<bool> readdressed;
    const char* description;
};

// A message to another address than the first's goes to its own address after its repeated
// start; the log names each change of address.
TEST(TransferRequest, EachMessageKeepsItsAddress) {
    const std::vector<AddressCase> cases = {
        {"one address", {0x20, 0x20}, {false, false}, "i2c 0x20: write 0x00, restart, read 1"},
        {"two chips", {0x20, 0x21}, {false, true}, "i2c 0x20: write 0x00, restart to 0x21, read 1"},
        {"there and back", {0x20, 0x21, 0x20}, {false, true, false},
         "i2c 0x20: write 0x00, restart to 0x21, read 1, restart to 0x20, write 0x00"},
        {"two to the second", {0x20, 0x21, 0x21}, {false, true, true},
         "i2c 0x20: write 0x00, restart to 0x21, read 1, restart, write 0x00"},
    };
    for (const AddressCase& c : cases) {
        std::vector<Bytes> messages;
        for (std::size_t i = 0; i < c.addresses.size(); ++i) {
            // Even positions write and odd ones read, so three addresses give write, read, write,
            // as the descriptions expect.
            messages.push_back(i % 2 == 0 ? message(c.addresses[i], 0, 1, {0x00}) : message(c.addresses[i], wire::flag_read, 1));
        }
        Bytes body = transfer(messages);
        serve::TransferRequest request;
        std::string reason;
        ASSERT_TRUE(serve::decode_transfer(body.data(), body.size(), request, reason)) << c.name << ": " << reason;
        EXPECT_EQ(request.address, c.addresses[0]) << c.name;
        ASSERT_EQ(request.messages.size(), c.addresses.size()) << c.name;
        for (std::size_t i = 0; i < c.addresses.size(); ++i) {
            EXPECT_EQ(request.messages[i].readdressed, c.readdressed[i]) << c.name << " message " << i;
            // A message's own address is compared only when it is readdressed; for the others the
            // test leaves that field unchecked.
            if (c.readdressed[i]) {
                EXPECT_EQ(request.messages[i].address, c.addresses[i]) << c.name << " message " << i;
            }
        }
        EXPECT_EQ(serve::describe_transfer(request), c.description) << c.name;
    }
}

TEST(TransferRequest, AnAddressAloneIsAQuickCommand) {
    // No read flag and a length of 0: the message carries no data in either direction, and the log
    // must say so instead of naming an empty write.
    Bytes body = transfer({message(0x27, 0, 0)});
    serve::TransferRequest request;
    std::string reason;
    ASSERT_TRUE(serve::decode_transfer(body.data(), body.size(), request, reason)) << reason;
    EXPECT_EQ(serve::describe_transfer(request), "i2c 0x27: address only");
}

TEST(TransferRequest, TheLimitsHoldExactly) {
    // Reaches the message limit with one byte per read, so the data total stays far below its own
    // limit; the second body does the reverse, with all the data in a single read. The refusals
    // below hold the other side of both limits, 43 messages and 8193 bytes.
    std::vector<Bytes> most(wire::max_messages, message(0x20, wire::flag_read, 1));
    Bytes body = transfer(most);
    serve::TransferRequest request;
    std::string reason;
    EXPECT_TRUE(serve::decode_transfer(body.data(), body.size(), request, reason)) << reason;
    // Decoded into the same request as before, so the decoder also meets one that is already
    // filled.
    Bytes full = transfer({message(0x20, wire::flag_read, static_cast<std::uint16_t>(wire::max_data))});
    EXPECT_TRUE(serve::decode_transfer(full.data(), full.size(), request, reason)) << reason;
}

struct Refusal {
    const char* name;
    Bytes body;
    // A fragment to be found in the decoder's reason, not the whole text.
    const char* reason;
};

TEST(TransferRequest, BrokenRequestsAreRefusedWithTheirReason) {
    // Most bodies break one rule and keep the others. 0x80 is the first value past 7 bits, and
    // 8000 + 193 is 8193, one byte over the limit, though each read alone would fit.
    const std::vector<Refusal> cases = {
        {"empty", {}, "names how many messages"},
        {"no messages", {0}, "1 to 42 messages, not 0"},
        {"43 messages", transfer(std::vector<Bytes>(43, message(0x20, 0, 0))), "not 43"},
        {"header cut short", {1, 0x20, 0, 0}, "message 1 is cut short"},
        {"data cut short", transfer({message(0x20, 0, 3, {1, 2})}), "fewer bytes than its length"},
        {"count above the messages", transfer({message(0x20, 0, 0)}, 2), "message 2 is cut short"},
        {"10-bit address", transfer({message(0x80, 0, 0)}), "not a 7-bit address"},
        {"unknown flag", transfer({message(0x20, 0x0400, 1)}), "flags the bus does not know"},
        {"10-bit address second", transfer({message(0x20, 0, 0), message(0x100, 0, 0)}), "not a 7-bit address"},
        {"too much data", transfer({message(0x20, wire::flag_read, 8000), message(0x20, wire::flag_read, 193)}),
         "at most 8192 bytes"},
        {"trailing bytes", [] { Bytes b = transfer({message(0x20, 0, 0)}); b.push_back(0); return b; }(),
         "bytes after the last message"},
    };
    for (const Refusal& c : cases) {
        // Made anew for each case, so a reason left by the previous one cannot satisfy this
        // search.
        serve::TransferRequest request;
        std::string reason;
        EXPECT_FALSE(serve::decode_transfer(c.body.data(), c.body.size(), request, reason)) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
}

}  // namespace
