#pragma once

#include <string>
#include <sys/types.h>

namespace serve {

// The socket file a listener made, as the file system knows it: another file at its path
// later (a newer server's socket) is not it.
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
};

// The listening socket at path, in a directory of the user's own that nobody else may enter
// (created with mode 0700 if missing), the socket itself 0600. A stale socket of an earlier
// server is replaced; a live one is an error. -1 with a one-line error on failure.
int open_listener(const std::string& path, SocketFile& made, std::string& error);
// Closes the listener and removes its socket, unless the file at path is no longer the one
// it made.
void close_listener(int fd, const std::string& path, const SocketFile& made);

// The uid of the peer on a connected socket; false when the kernel does not say.
bool peer_uid(int fd, uid_t& uid);

}  // namespace serve
