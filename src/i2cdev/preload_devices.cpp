#include "i2cdev/preload_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "i2cdev/descriptor_table.h"
#include "i2cdev/transfer_encoding.h"
#include "wire/server_connection.h"
#include "wire/wire_protocol.h"

namespace preload {

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using Dup3Function = int (*)(int, int, int);
using FcntlFunction = int (*)(int, int, ...);

i2cdev::DescriptorTable table;
// One call at a time on any device; the buffers are shared.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
std::uint8_t request_body[wire::max_body];
std::uint8_t reply_body[wire::max_body];
// The process whose descriptors the table holds, asked again in the child of every fork, so
// that a transfer needs no system call to know whether its connection is this process's.
// A child of vfork() (posix_spawn, Python's subprocess) shares the parent's memory and closes
// descriptors before its exec: those are its own, and must not change the parent's table.
pid_t table_owner = 0;

void before_fork() { pthread_mutex_lock(&lock); }
void after_fork_in_parent() { pthread_mutex_unlock(&lock); }
void after_fork_in_child() {
    table_owner = ::getpid();
    pthread_mutex_unlock(&lock);
}

// A device descriptor that came through an exec is still the device, as on a kernel; only
// its address and time limit, which lived in the old program, start again from their
// defaults. Such a descriptor is a socket connected to the server's path.
void adopt_inherited_devices() {
    char path[sizeof(sockaddr_un::sun_path)];
    if (!wire::socket_path(path, sizeof path)) return;
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) return;
    while (dirent* entry = ::readdir(directory)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == ::dirfd(directory) || number > INT32_MAX) continue;
        const int fd = static_cast<int>(number);
        i2cdev::SocketIdentity identity;
        sockaddr_un peer{};
        socklen_t size = sizeof peer;
        if (!i2cdev::identity_of(fd, identity) || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sun_family != AF_UNIX || size <= sizeof peer.sun_family ||
            std::strncmp(peer.sun_path, path, sizeof peer.sun_path) != 0) {
            continue;
        }
        // Duplicates share one open device, as they did before the exec.
        i2cdev::OpenDevice* open = nullptr;
        for (int other = 0; other < table.end() && open == nullptr; ++other) {
            if (table.find(other) != nullptr && i2cdev::same_socket(table.identity(other), identity)) open = table.find(other);
        }
        if (open == nullptr) {
            void* memory = std::calloc(1, sizeof(i2cdev::OpenDevice));
            if (memory == nullptr) break;
            open = new (memory) i2cdev::OpenDevice;
            // The connection may be shared with the process that forked this one: a fresh
            // one of its own before the first call.
            open->broken = true;
        }
        if (!table.add(fd, open, identity) && open->descriptors == 0) std::free(open);
    }
    ::closedir(directory);
}

__attribute__((constructor)) void start() {
    table_owner = ::getpid();
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    adopt_inherited_devices();
}

bool in_owner() { return ::getpid() == table_owner; }

bool server_path(char* path, std::size_t size) {
    if (wire::socket_path(path, size)) return true;
    say("the socket path in MCP23016_SOCKET is too long");
    errno = ENAMETOOLONG;
    return false;
}

void release(i2cdev::OpenDevice* open) {
    if (open != nullptr) std::free(open);
}

// A connection of this process's own for open, put in place of the old one under every
// descriptor that stands for it. 0, or a negative errno value after a line that says why.
int reconnect(i2cdev::OpenDevice& open) {
    static Dup3Function real_dup3 = next<Dup3Function>("dup3");
    static FcntlFunction real_fcntl = next<FcntlFunction>("fcntl");
    char path[256];
    if (!server_path(path, sizeof path)) return -EIO;
    char reason[400];
    int fd = wire::connect_server(path, true, open.device.timeout_ms, reason, sizeof reason);
    i2cdev::SocketIdentity identity;
    if (fd >= 0 && !i2cdev::identity_of(fd, identity)) {
        wire::close_raw(fd);
        fd = -1;
        std::snprintf(reason, sizeof reason, "the new connection to %s is not a socket", path);
        errno = EIO;
    }
    if (fd < 0) {
        int error = errno;
        say(reason);
        return error == ETIMEDOUT ? -ETIMEDOUT : -EIO;
    }
    for (int other = 0; other < table.end(); ++other) {
        if (table.find(other) != &open) continue;
        int flags = real_fcntl(other, F_GETFD);
        if (flags < 0 || real_dup3(fd, other, (flags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0) != other) {
            release(table.forget(other));
            continue;
        }
        table.set_identity(other, identity);
    }
    wire::close_raw(fd);
    open.owner = ::getpid();
    open.broken = false;
    return 0;
}

struct SocketTransport final : i2cdev::Transport {
    int fd = -1;
    i2cdev::OpenDevice* open = nullptr;
    int transfer(i2cdev::Message* messages, std::size_t count) override {
        // Made anew only when a transfer needs it: the settings need no server.
        if (open->owner != table_owner || open->broken) {
            int status = reconnect(*open);
            if (status != 0) return status;
        }
        std::size_t size = 0;
        if (!i2cdev::encode_transfer(messages, count, request_body, sizeof request_body, size)) return -EINVAL;
        std::size_t reply_size = 0;
        if (!wire::exchange(fd, request_body, size, reply_body, sizeof reply_body, reply_size)) {
            const int error = errno;
            // A reply may still come; the connection cannot be trusted with the next request.
            open->broken = true;
            char path[256];
            char line[400];
            if (!wire::socket_path(path, sizeof path)) std::snprintf(path, sizeof path, "%s", "(unknown)");
            if (error == ETIMEDOUT) {
                std::snprintf(line, sizeof line,
                              "no reply from the mcp23016-bench server at %s within %u ms (I2C_TIMEOUT); is it stopped?",
                              path, static_cast<unsigned>(open->device.timeout_ms));
                say(line);
                return -ETIMEDOUT;
            }
            std::snprintf(line, sizeof line, "the mcp23016-bench server at %s went away", path);
            say(line);
            return -EIO;
        }
        return i2cdev::decode_transfer_reply(reply_body, reply_size, messages, count);
    }
};

}  // namespace

void say(const char* text) {
    static WriteFunction real_write = next<WriteFunction>("write");
    char line[512];
    int n = std::snprintf(line, sizeof line, "libmcp23016-i2cdev: %s\n", text);
    if (n > 0 && real_write != nullptr) {
        ssize_t ignored = real_write(2, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
        (void)ignored;
    }
}

int open_device(int flags) {
    char path[256];
    if (!server_path(path, sizeof path)) return -1;
    char reason[400];
    int fd = wire::connect_server(path, (flags & O_CLOEXEC) != 0, i2cdev::default_timeout_ms, reason, sizeof reason);
    if (fd < 0) {
        int error = errno;
        say(reason);
        errno = error;
        return -1;
    }
    i2cdev::SocketIdentity identity;
    void* memory = std::calloc(1, sizeof(i2cdev::OpenDevice));
    if (memory == nullptr || !i2cdev::identity_of(fd, identity)) {
        std::free(memory);
        wire::close_raw(fd);
        errno = ENOMEM;
        return -1;
    }
    i2cdev::OpenDevice* open = new (memory) i2cdev::OpenDevice;
    pthread_mutex_lock(&lock);
    open->owner = ::getpid();
    const bool added = table.add(fd, open, identity);
    pthread_mutex_unlock(&lock);
    if (!added) {
        std::free(memory);
        wire::close_raw(fd);
        char line[160];
        std::snprintf(line, sizeof line, "descriptor %d is beyond the %d this library keeps", fd,
                      i2cdev::DescriptorTable::max_descriptor);
        say(line);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

bool may_be_device(int fd) { return table.find(fd) != nullptr; }

void forget(int fd) {
    if (!may_be_device(fd) || !in_owner()) return;
    pthread_mutex_lock(&lock);
    release(table.forget(fd));
    pthread_mutex_unlock(&lock);
}

void forget_range(unsigned first, unsigned last) {
    if (first >= static_cast<unsigned>(table.end()) || !in_owner()) return;
    pthread_mutex_lock(&lock);
    const unsigned end = static_cast<unsigned>(table.end());
    for (unsigned fd = first; fd < end && fd <= last; ++fd) release(table.forget(static_cast<int>(fd)));
    pthread_mutex_unlock(&lock);
}

void duplicated(int from, int to) {
    if (from == to || (!may_be_device(from) && !may_be_device(to)) || !in_owner()) return;
    pthread_mutex_lock(&lock);
    release(table.forget(to));
    i2cdev::OpenDevice* open = table.find(from);
    if (open != nullptr && !table.add(to, open, table.identity(from))) {
        say("a duplicate of the device is beyond the descriptors this library keeps; it is not the device");
    }
    pthread_mutex_unlock(&lock);
}

bool serve(int fd, DeviceCall call, void* context, long& result) {
    if (!may_be_device(fd)) return false;
    pthread_mutex_lock(&lock);
    // Looked up again under the lock: another thread may have closed it meanwhile.
    i2cdev::OpenDevice* open = table.find(fd);
    if (open == nullptr) {
        pthread_mutex_unlock(&lock);
        return false;
    }
    SocketTransport transport;
    transport.fd = fd;
    transport.open = open;
    const std::uint32_t timeout = open->device.timeout_ms;
    result = call(context, open->device, transport);
    if (open->device.timeout_ms != timeout) wire::set_reply_timeout(fd, open->device.timeout_ms);
    pthread_mutex_unlock(&lock);
    if (result < 0) {
        errno = static_cast<int>(-result);
        result = -1;
    }
    return true;
}

void forked(bool child) {
    if (child) table_owner = ::getpid();
}

}  // namespace preload
