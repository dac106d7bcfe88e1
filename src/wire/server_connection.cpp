/*
 * Connects a client to the server's Unix-domain socket and carries framed requests and replies
 * over it. A connection counts as made once the server has answered a hello with status_ok; until
 * then a failure closes the descriptor and leaves a reason text. A request goes out and its reply
 * is read in full before the next, because bytes past a reply are taken as a broken protocol.
 * Failures travel in errno, so it is saved before calls that may change it.
 */
#include "wire/server_connection.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wire/wire_protocol.h"

namespace wire {

namespace {

// A send or receive that failed: ETIMEDOUT when the socket's time limit ran out (the
// kernel says EAGAIN then), else EIO. Always false.
bool broken(ssize_t result) {
    // A result of 0 means the peer closed the connection. It sets no errno, so a value left by an
    // earlier call is not looked at and the answer is EIO.
    errno = result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : EIO;
    return false;
}

// Goes on after short sends and signals until all is out. MSG_NOSIGNAL turns a write to a closed
// connection into an error, where SIGPIPE could end the client's process. The socket's time limit
// holds for each send, not for the whole.
bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return broken(n);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A size of 0 is true at once without a recv, which receive_reply needs when the whole body has
// come already.
bool receive_all(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return broken(n);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

unsigned long long open_file_limit() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<unsigned long long>(limit.rlim_cur) : 0;
}

}  // namespace

bool set_reply_timeout(int fd, std::uint32_t timeout_ms) {
    // Whole seconds and the rest in microseconds: 2500 ms gives 2 s and 500000 us.
    timeval timeout{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

bool socket_path(char* out, std::size_t size) {
    const char* given = std::getenv("MCP23016_SOCKET");
    int n = 0;
    // A variable set to the empty string counts as not set.
    if (given != nullptr && given[0] != '\0') {
        n = std::snprintf(out, size, "%s", given);
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && runtime[0] == '/') n = std::snprintf(out, size, "%s/mcp23016-bench/socket", runtime);
        else n = std::snprintf(out, size, "/tmp/mcp23016-bench-%u/socket", static_cast<unsigned>(::geteuid()));
    }
    // snprintf answers the length the whole path needs, without its terminating zero, so a result
    // equal to size already means that the path was cut.
    return n > 0 && static_cast<std::size_t>(n) < size;
}

void close_raw(int fd) { ::syscall(SYS_close, fd); }

int connect_server(const char* path, bool close_on_exec, std::uint32_t timeout_ms, char* reason,
                   std::size_t reason_size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit in sun_path too, hence >= and the + 1 in the copy below.
    if (std::strlen(path) >= sizeof address.sun_path) {
        std::snprintf(reason, reason_size, "the socket path %s is too long", path);
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    // Setting close-on-exec at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | (close_on_exec ? SOCK_CLOEXEC : 0), 0);
    if (fd < 0) {
        int error = errno;
        if (error == EMFILE) {
            std::snprintf(reason, reason_size,
                          "no descriptor left for a connection to the server at %s: this process has its limit of "
                          "%llu open files (RLIMIT_NOFILE; ulimit -n raises it)",
                          path, open_file_limit());
        } else if (error == ENFILE) {
            std::snprintf(reason, reason_size,
                          "no descriptor left for a connection to the server at %s: the system has its limit of open "
                          "files (fs.file-max)",
                          path);
        } else {
            std::snprintf(reason, reason_size, "no socket: %s", std::strerror(error));
        }
        errno = error;
        return -1;
    }
    // Set before connecting, because the send limit also bounds how long connect waits for room in
    // the server's queue.
    if (!set_reply_timeout(fd, timeout_ms)) {
        int error = errno;
        std::snprintf(reason, reason_size, "cannot set a reply time limit: %s", std::strerror(error));
        close_raw(fd);
        errno = error;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close_raw(fd);
        if (error == EAGAIN) {
            // A server that takes no connections, its queue full.
            std::snprintf(reason, reason_size,
                          "the mcp23016-bench server at %s did not take the connection within %u ms (is it stopped?)",
                          path, static_cast<unsigned>(timeout_ms));
            errno = ETIMEDOUT;
            return -1;
        }
        // The text keeps the system's own error, while errno makes a socket file with no listener
        // (ECONNREFUSED) look the same as no file at all.
        std::snprintf(reason, reason_size, "no mcp23016-bench server at %s (%s); start one with: mcp23016-bench serve BOARD.scn",
                      path, std::strerror(error));
        // As for a device node that is not there.
        errno = error == ECONNREFUSED ? ENOENT : error;
        return -1;
    }
    const std::uint8_t hello = kind_hello;
    std::uint8_t reply[256];
    std::size_t reply_size = 0;
    const bool answered = exchange(fd, &hello, 1, reply, sizeof reply, reply_size);
    if (!answered || reply_size < 1) {
        // A reply without even a status byte counts as a broken connection. Errors other than a
        // timeout, such as a reply too long for the buffer, become EIO as well.
        int error = answered ? EIO : errno;
        if (error == ETIMEDOUT) {
            std::snprintf(reason, reason_size,
                          "the mcp23016-bench server at %s did not answer within %u ms (is it stopped?)", path,
                          static_cast<unsigned>(timeout_ms));
        } else {
            std::snprintf(reason, reason_size, "the mcp23016-bench server at %s closed the connection", path);
            error = EIO;
        }
        close_raw(fd);
        errno = error;
        return -1;
    }
    if (reply[0] == status_busy) {
        // The reply's text has no terminating zero, so its length bounds the print; a reply of the
        // status alone prints nothing there.
        std::snprintf(reason, reason_size, "the mcp23016-bench server at %s has no room for another client: %.*s",
                      path, static_cast<int>(reply_size - 1), reinterpret_cast<const char*>(reply + 1));
        close_raw(fd);
        errno = EAGAIN;
        return -1;
    }
    if (reply[0] != status_ok) {
        std::snprintf(reason, reason_size, "the mcp23016-bench server at %s refused: %.*s", path,
                      static_cast<int>(reply_size - 1), reinterpret_cast<const char*>(reply + 1));
        close_raw(fd);
        errno = EACCES;
        return -1;
    }
    // The descriptor is the caller's from here on, to be closed with close_raw.
    return fd;
}

bool send_request(int fd, const std::uint8_t* body, std::size_t size) {
    if (size > max_body) {
        errno = EMSGSIZE;
        return false;
    }
    // The length and the body in one send, so that the server wakes once per request.
    std::uint8_t length[length_bytes];
    put_u32(length, static_cast<std::uint32_t>(size));
    iovec parts[2] = {{length, sizeof length}, {const_cast<std::uint8_t*>(body), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // EPIPE is kept as it is, because exchange then still reads what the server said before it
    // closed. Once part of the frame is out, a failure comes from send_all as EIO or ETIMEDOUT
    // instead.
    if (sent < 0 && errno == EPIPE) return false;
    if (sent < 0) return broken(sent);
    const std::size_t total = sizeof length + size;
    const std::size_t done = static_cast<std::size_t>(sent);
    // Finishes a short send. With a body of 10 the frame is 14 bytes: after 3 sent, 1 byte of the
    // length and the whole body remain; after 9, the body from offset 5, 5 bytes.
    if (done < sizeof length) return send_all(fd, length + done, sizeof length - done) && send_all(fd, body, size);
    return done >= total || send_all(fd, body + (done - sizeof length), total - done);
}

bool receive_reply(int fd, std::uint8_t* reply, std::size_t reply_max, std::size_t& reply_size, bool* none_came) {
    // The reply's length and body, in one receive when they came in one piece.
    std::uint8_t length[length_bytes];
    iovec into[2] = {{length, sizeof length}, {reply, reply_max}};
    msghdr received{};
    received.msg_iov = into;
    received.msg_iovlen = 2;
    ssize_t got = 0;
    do {
        got = ::recvmsg(fd, &received, 0);
    } while (got < 0 && errno == EINTR);
    // Must be read before broken replaces errno.
    if (none_came != nullptr) *none_came = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (got <= 0) return broken(got);
    std::size_t have = static_cast<std::size_t>(got);
    if (have < sizeof length && !receive_all(fd, length + have, sizeof length - have)) return false;
    const std::size_t n = get_u32(length);
    // For a body of 20, a first receive of 14 bytes holds the length and 10 of the body; one of 2
    // bytes holds none of it, and the length was completed above.
    const std::size_t body_have = have > sizeof length ? have - sizeof length : 0;
    // A server answers one request with one reply; anything past it breaks the protocol.
    if (n > reply_max || n > max_body || body_have > n) {
        errno = EIO;
        return false;
    }
    // The check above keeps the body within reply_max and n - body_have from wrapping round.
    if (!receive_all(fd, reply + body_have, n - body_have)) return false;
    reply_size = n;
    return true;
}

bool exchange(int fd, const std::uint8_t* body, std::size_t size, std::uint8_t* reply, std::size_t reply_max,
              std::size_t& reply_size) {
    // A server that closed the connection may have said why first: its reply is read all the
    // same.
    if (!send_request(fd, body, size) && errno != EPIPE) return false;
    return receive_reply(fd, reply, reply_max, reply_size);
}

}  // namespace wire
