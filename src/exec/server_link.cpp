#include "exec/server_link.h"

#include <poll.h>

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
    char text[400];
    fd_ = wire::connect_server(socket_.c_str(), true, i2cdev::default_timeout_ms, text, sizeof text);
    if (fd_ < 0) reason = text;
    return fd_ >= 0;
}

int ServerLink::transfer(i2cdev::Message* messages, std::size_t count) {
    std::size_t size = 0;
    if (!i2cdev::encode_transfer(messages, count, request_, sizeof request_, size)) return -EINVAL;
    std::string reason;
    if (!connect(reason)) return -EIO;
    std::size_t reply_size = 0;
    if (!wire::exchange(fd_, request_, size, reply_, sizeof reply_, reply_size)) {
        // A reply that did not come in time may still come: the connection is out of step.
        const int error = errno == ETIMEDOUT ? ETIMEDOUT : EIO;
        wire::close_raw(fd_);
        fd_ = -1;
        return -error;
    }
    return i2cdev::decode_transfer_reply(reply_, reply_size, messages, count);
}

}  // namespace exec
