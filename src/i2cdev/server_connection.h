#pragma once

// A client's side of the socket, shared by the preload library and mcp23016-bench ctl. Uses
// only send(), recv(), socket() and connect() besides a raw close, so that the preload
// library's own read(), write() and close() never see its traffic.

#include <cstddef>
#include <cstdint>

namespace wire {

// The socket path: $MCP23016_SOCKET if set, else "mcp23016-bench/socket" under
// $XDG_RUNTIME_DIR, else /tmp/mcp23016-bench-UID/socket. False if it does not fit in size.
bool socket_path(char* out, std::size_t size);

// Connects to the server and says hello. Answers the descriptor, or -1 with errno set and a
// one-line reason in reason (ENOENT or ECONNREFUSED: no server; EACCES: refused).
int connect_server(const char* path, bool close_on_exec, char* reason, std::size_t reason_size);

// One request and its reply. False with errno set (EIO when the connection broke, EMSGSIZE
// when a body would not fit).
bool exchange(int fd, const std::uint8_t* body, std::size_t size, std::uint8_t* reply, std::size_t reply_max,
              std::size_t& reply_size);

// Closes without passing through an interposed close().
void close_raw(int fd);

}  // namespace wire
