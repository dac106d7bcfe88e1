#pragma once

// The messages between mcp23016-bench serve and its clients (the i2c-dev preload library and
// mcp23016-bench ctl) on a Unix-domain stream socket. Every message is a frame: a 32-bit
// little-endian length, then that many bytes of body, at most max_body. A body starts with
// its kind (a request) or its status (a reply).
//
//   hello     kind_hello                              -> status_ok, status_refused + text, or
//                                                        status_busy + text when the server
//                                                        has no descriptor left for the client
//   transfer  kind_transfer, count, count messages    -> status_ok + the bytes read, in order;
//             each message: address (u16), flags        status_nack when nobody acknowledged
//             (u16), length (u16), then for a write     an address; status_failed when the
//             the length's bytes                        transaction was abandoned; a
//                                                       length-first read gives its
//                                                       count byte and the bytes after it
//   step      kind_step + one scenario step as text   -> status_ok or status_expect_failed,
//                                                        + what the step logged
// Any request that breaks these rules gets status_refused and a one-line reason.
//
// Plain C++ with no library beyond the C headers: the preload library includes it.

#include <cstddef>
#include <cstdint>

namespace wire {

constexpr std::size_t length_bytes = 4;
// Room for the longest transfer: every message's header and 8192 bytes of data.
constexpr std::size_t max_body = 9216;

constexpr std::uint8_t kind_hello = 1;
constexpr std::uint8_t kind_transfer = 2;
constexpr std::uint8_t kind_step = 3;

constexpr std::uint8_t status_ok = 0;
constexpr std::uint8_t status_nack = 1;
constexpr std::uint8_t status_refused = 2;
constexpr std::uint8_t status_failed = 3;
constexpr std::uint8_t status_expect_failed = 4;
constexpr std::uint8_t status_busy = 5;

// A transfer holds at most as many messages as the kernel's I2C_RDWR takes, and at most
// max_data bytes written and read in all.
constexpr std::size_t max_messages = 42;
constexpr std::size_t max_data = 8192;
constexpr std::size_t message_header_bytes = 6;
constexpr std::uint16_t flag_read = 0x0001;
// With flag_read: the first byte read says how many more follow (1 to max_block); the length
// is 1. The reply holds that byte and the bytes after it.
constexpr std::uint16_t flag_length_first = 0x0002;
constexpr std::size_t max_block = 32;
constexpr std::uint16_t max_address = 0x7F;
// A scenario step's text.
constexpr std::size_t max_step_text = 1024;

inline void put_u16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get_u16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t get_u32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

}  // namespace wire
