/*
 * Makes, removes and questions the Unix-domain socket that clients connect to. open_listener()
 * checks the directory, clears away a leftover socket, then binds and listens, and it records the
 * new file's device and inode. close_listener() needs that record to tell its own file from a
 * later one at the same path. Failures come back as text for the caller to print.
 */
#include "serve/socket_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serve {

namespace {

// Connections waiting to be accepted.
constexpr int backlog = 16;

// "/run/x/socket" gives "/run/x", "/socket" gives "/", and a bare "socket" gives ".".
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the last directory of the path only; its parents must exist. One that is already there
// passes through the same checks as a new one.
bool private_directory(const std::string& dir, std::string& error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the socket's directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat info{};
    // lstat() does not follow a symbolic link, so a link to a directory is refused.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the socket's directory " + dir + " is not a directory";
        return false;
    }
    // 077 covers all group and other bits: mode 0750 leaves 050 and is refused.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        error = "the socket's directory " + dir + " must be the user's own with mode 0700";
        return false;
    }
    return true;
}

}  // namespace

int open_listener(const std::string& path, SocketFile& made, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing null byte, which the copy below includes.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the socket path " + path + " is empty or too long";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (!private_directory(parent_of(path), error)) return -1;

    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = path + " is there and is not a socket";
            return -1;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connection succeeds only while a server listens; a file left by a killed one refuses
        // it, and must go because bind() fails on an existing path.
        bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            error = "another server is serving at " + path;
            return -1;
        }
        ::unlink(path.c_str());
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    // The socket is made 0600 as it is made; no moment where others could connect.
    mode_t old_mask = ::umask(077);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept at once, since the calls that follow may change errno.
    int bind_error = errno;
    ::umask(old_mask);
    struct stat bound_file{};
    if (bound != 0 || ::lstat(path.c_str(), &bound_file) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, backlog) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(bound != 0 ? bind_error : errno);
        ::close(fd);
        return -1;
    }
    made.device = bound_file.st_dev;
    made.inode = bound_file.st_ino;
    return fd;
}

void close_listener(int fd, const std::string& path, const SocketFile& made) {
    if (fd < 0) return;
    ::close(fd);
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == made.device && now.st_ino == made.inode) ::unlink(path.c_str());
}

bool peer_uid(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials as they were when the connection was made.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return false;
    uid = credentials.uid;
    return true;
}

}  // namespace serve
