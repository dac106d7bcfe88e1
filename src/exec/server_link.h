#pragma once

// The supervisor's one connection to mcp23016-bench serve, which carries the transfers of
// every device file of every process of the program, one at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // next connect() tries again. A server that closed the connection since the last
    // transfer never saw this one: it goes to the server there now.
    int transfer(i2cdev::Message* messages, std::size_t count) override;

    // Called, on the transferring thread, when a reply has not come within slow_reply_ms: the
    // supervisor's other calls must not wait for it.
    void when_slow(std::function<void()> slow);
    static constexpr std::uint32_t slow_reply_ms = 1;

private:
    bool connected(std::string& reason);
    // How long the socket's receive waits before it gives up.
    void wait_at_most(std::uint32_t ms);

    std::string socket_;
    std::function<void()> slow_;
    int fd_ = -1;
    std::uint8_t request_[wire::max_body] = {};
    std::uint8_t reply_[wire::max_body] = {};
};

}  // namespace exec
