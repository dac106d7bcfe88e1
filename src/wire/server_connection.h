#pragma once

// A client's side of the socket, shared by the preload library and mcp23016-bench ctl. Uses
// only send(), recv(), socket(), connect() and setsockopt() besides a raw close, so that the
// preload library's own read(), write() and close() never see its traffic.

#include <cstddef>
#include <cstdint>

namespace wire {

// The socket path: $MCP23016_SOCKET if set, else "mcp23016-bench/socket" under
// $XDG_RUNTIME_DIR, else /tmp/mcp23016-bench-UID/socket. False if it does not fit in size.
bool socket_path(char* out, std::size_t size);

// Connects to the server and says hello, waiting at most timeout_ms (0: no limit) for each
// reply on the connection from then on. Answers the descriptor, or -1 with errno set and a
// one-line reason in reason: ENOENT (no server), EACCES (the server refused this user),
// EAGAIN (the server has no descriptor left for another client), EMFILE or ENFILE (this
// process or the system has none left), ETIMEDOUT (no answer in time).
int connect_server(const char* path, bool close_on_exec, std::uint32_t timeout_ms, char* reason,
                   std::size_t reason_size);

// How long each wait for the server's reply on fd may last (0: no limit); false when the
// socket does not take it.
bool set_reply_timeout(int fd, std::uint32_t timeout_ms);

// One request and its reply. False with errno set: ETIMEDOUT when the reply did not come in
// time (the connection is then out of step and must be closed), EIO when the connection
// broke or the reply breaks the framing, EMSGSIZE when a body would not fit.
bool exchange(int fd, const std::uint8_t* body, std::size_t size, std::uint8_t* reply, std::size_t reply_max,
              std::size_t& reply_size);

// The two halves of exchange. send_request is false with errno EPIPE, and nothing sent, when
// the server has closed the connection. receive_reply sets none_came, when given, to whether
// it ran out of time with nothing of the reply read: the reply may still be waited for.
bool send_request(int fd, const std::uint8_t* body, std::size_t size);
bool receive_reply(int fd, std::uint8_t* reply, std::size_t reply_max, std::size_t& reply_size,
                   bool* none_came = nullptr);

// Closes without passing through an interposed close().
void close_raw(int fd);

}  // namespace wire
