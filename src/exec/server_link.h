#pragma once

// The supervisor's one connection to mcp23016-bench serve, which carries the transfers of
// every device file of every process of the program, one at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "i2cdev/i2c_device.h"
#include "wire/wire_protocol.h"

namespace exec {

class ServerLink final : public i2cdev::Transport {
public:
    explicit ServerLink(std::string socket) : socket_(std::move(socket)) {}
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;
    ~ServerLink();

    // Connects unless connected to a server that is still there; false with the reason for
    // the user.
    bool connect(std::string& reason);
    const std::string& socket() const { return socket_; }
    // EIO when the server went away, ETIMEDOUT when it did not answer within a second; the
    // next connect() tries again.
    int transfer(i2cdev::Message* messages, std::size_t count) override;

private:
    std::string socket_;
    int fd_ = -1;
    std::uint8_t request_[wire::max_body] = {};
    std::uint8_t reply_[wire::max_body] = {};
};

}  // namespace exec
