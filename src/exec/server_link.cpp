/*
 * Carries transfers over one socket kept open between them: transfer() encodes into request_,
 * sends, receives into reply_ and decodes into the caller's messages. A failed send or receive
 * closes the socket and leaves fd_ at -1, which makes connected() open a new one next time. Both
 * buffers are reused by each call, so transfers must not overlap.
 */
#include "exec/server_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "i2cdev/transfer_encoding.h"
#include "wire/server_connection.h"

namespace exec {

ServerLink::~ServerLink() {
    if (fd_ >= 0) wire::close_raw(fd_);
}

bool ServerLink::connect(std::string& reason) {
    // The server says nothing unasked: a connection with something to read has been closed.
    pollfd link{fd_, POLLIN | POLLRDHUP, 0};
    if (fd_ >= 0 && ::poll(&link, 1, 0) == 0) return true;
    if (fd_ >= 0) {
        wire::close_raw(fd_);
        fd_ = -1;
    }
    return connected(reason);
}

bool ServerLink::connected(std::string& reason) {
    if (fd_ >= 0) return true;
    char text[400];
    fd_ = wire::connect_server(socket_.c_str(), true, i2cdev::default_timeout_ms, text, sizeof text);
    if (fd_ < 0) {
        reason = text;
        return false;
    }
    // A reply waited for in two parts, the slow one known as it begins.
    if (slow_) wait_at_most(slow_reply_ms);
    return true;
}

void ServerLink::when_slow(std::function<void()> slow) {
    slow_ = std::move(slow);
    // A connection opened later gets the short wait in connected(); one already open needs it
    // here.
    if (fd_ >= 0) wait_at_most(slow_reply_ms);
}

void ServerLink::wait_at_most(std::uint32_t ms) {
    // tv_usec must stay below a million: 1500 ms becomes 1 s and 500000 us. Zero would mean
    // waiting without limit.
    timeval wait{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

int ServerLink::transfer(i2cdev::Message* messages, std::size_t count) {
    std::size_t size = 0;
    if (!i2cdev::encode_transfer(messages, count, request_, sizeof request_, size)) return -EINVAL;
    std::string reason;
    if (!connected(reason)) return -EIO;
    bool sent = wire::send_request(fd_, request_, size);
    if (!sent && errno == EPIPE) {
        wire::close_raw(fd_);
        fd_ = -1;
        // request_ still holds the encoded bytes, so they go out again unchanged, once.
        sent = connected(reason) && wire::send_request(fd_, request_, size);
        if (fd_ < 0) return -EIO;
    }
    std::size_t reply_size = 0;
    bool none_came = false;
    bool received = sent && wire::receive_reply(fd_, reply_, sizeof reply_, reply_size, &none_came);
    // slow_ runs before the long wait, so that the supervisor's other calls are already being
    // served during it.
    if (!received && none_came && slow_) {
        slow_();
        wait_at_most(i2cdev::default_timeout_ms);
        received = wire::receive_reply(fd_, reply_, sizeof reply_, reply_size);
        // Not needed after a failure: that socket is closed, and connected() sets the short wait
        // on its successor.
        if (received) wait_at_most(slow_reply_ms);
    }
    if (!received) {
        // A reply that did not come in time may still come: the connection is out of step.
        const int error = errno == ETIMEDOUT ? ETIMEDOUT : EIO;
        wire::close_raw(fd_);
        fd_ = -1;
        return -error;
    }
    return i2cdev::decode_transfer_reply(reply_, reply_size, messages, count);
}

}  // namespace exec
