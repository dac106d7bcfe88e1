// libmcp23016-i2cdev.so: for LD_PRELOAD. Presents /dev/i2c-N (N from MCP23016_I2C_BUS, by
// default 1) to an unmodified program: opening it connects to mcp23016-bench serve, and the
// descriptor's read(), write() and ioctl() become transactions on the served board. Every
// other path and descriptor goes straight to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i2cdev/i2c_device.h"
#include "i2cdev/server_connection.h"
#include "i2cdev/transfer_encoding.h"
#include "i2cdev/wire_protocol.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using ReadCheckFunction = ssize_t (*)(int, void*, size_t, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using IoctlFunction = int (*)(int, unsigned long, ...);

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Descriptors of the presented device: a small table, indexed by the descriptor of the
// socket that stands for the device.
constexpr int max_descriptor = 4096;
struct Slot {
    bool open = false;
    i2cdev::Device device;
};
Slot slots[max_descriptor];
// One request at a time on each connection; one lock for all keeps it simple and the
// buffers shared.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
std::uint8_t request_body[wire::max_body];
std::uint8_t reply_body[wire::max_body];

bool is_ours(int fd) { return fd >= 0 && fd < max_descriptor && slots[fd].open; }

bool is_device_path(const char* path) {
    if (path == nullptr) return false;
    const char* bus = std::getenv("MCP23016_I2C_BUS");
    if (bus == nullptr || bus[0] == '\0') bus = "1";
    static const char prefix[] = "/dev/i2c-";
    return std::strncmp(path, prefix, sizeof prefix - 1) == 0 && std::strcmp(path + sizeof prefix - 1, bus) == 0;
}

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
    if (!wire::socket_path(path, sizeof path)) {
        say("the socket path in MCP23016_SOCKET is too long");
        errno = ENAMETOOLONG;
        return -1;
    }
    char reason[400];
    int fd = wire::connect_server(path, (flags & O_CLOEXEC) != 0, reason, sizeof reason);
    if (fd < 0) {
        int error = errno;
        say(reason);
        errno = error;
        return -1;
    }
    if (fd >= max_descriptor) {
        wire::close_raw(fd);
        errno = EMFILE;
        return -1;
    }
    pthread_mutex_lock(&lock);
    slots[fd] = Slot{};
    slots[fd].open = true;
    pthread_mutex_unlock(&lock);
    return fd;
}

struct SocketTransport final : i2cdev::Transport {
    int fd = -1;
    int transfer(i2cdev::Message* messages, std::size_t count) override {
        std::size_t size = 0;
        if (!i2cdev::encode_transfer(messages, count, request_body, sizeof request_body, size)) return -EINVAL;
        std::size_t reply_size = 0;
        if (!wire::exchange(fd, request_body, size, reply_body, sizeof reply_body, reply_size)) return -EIO;
        return i2cdev::decode_transfer_reply(reply_body, reply_size, messages, count);
    }
};

// Runs one call on a device descriptor under the lock; sets errno from a negative result.
template <typename Call>
long on_device(int fd, Call call) {
    pthread_mutex_lock(&lock);
    SocketTransport transport;
    transport.fd = fd;
    long result = is_ours(fd) ? call(slots[fd].device, transport) : -EBADF;
    pthread_mutex_unlock(&lock);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

mode_t mode_argument(int flags, va_list arguments) {
    // The mode is there only when the flags create a file.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(arguments, int));
    return 0;
}

int open_path(const char* name, const char* path, int flags, mode_t mode) {
    if (is_device_path(path)) return open_device(flags);
    OpenFunction real = next<OpenFunction>(name);
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}

int open_at_path(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (is_device_path(path)) return open_device(flags);
    OpenAtFunction real = next<OpenAtFunction>(name);
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_path("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_path("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_at_path("openat", dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_at_path("openat64", dirfd, path, flags, mode);
}

// What _FORTIFY_SOURCE builds call in place of open() and openat().
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    return open_path("__open_2", path, flags, 0);
}
__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return open_path("__open64_2", path, flags, 0);
}
__attribute__((visibility("default"))) int __openat_2(int dirfd, const char* path, int flags) {
    return open_at_path("__openat_2", dirfd, path, flags, 0);
}
__attribute__((visibility("default"))) int __openat64_2(int dirfd, const char* path, int flags) {
    return open_at_path("__openat64_2", dirfd, path, flags, 0);
}

__attribute__((visibility("default"))) int close(int fd) {
    static CloseFunction real = next<CloseFunction>("close");
    if (fd >= 0 && fd < max_descriptor) {
        pthread_mutex_lock(&lock);
        slots[fd].open = false;
        pthread_mutex_unlock(&lock);
    }
    return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count) {
    static ReadFunction real = next<ReadFunction>("read");
    if (!is_ours(fd)) return real != nullptr ? real(fd, buffer, count) : (errno = ENOSYS, -1);
    return on_device(fd, [&](i2cdev::Device& device, i2cdev::Transport& transport) {
        return i2cdev::device_read(device, buffer, count, transport);
    });
}

__attribute__((visibility("default"))) ssize_t __read_chk(int fd, void* buffer, size_t count, size_t room) {
    static ReadCheckFunction real = next<ReadCheckFunction>("__read_chk");
    if (!is_ours(fd)) return real != nullptr ? real(fd, buffer, count, room) : (errno = ENOSYS, -1);
    // The C library would end the program here; a device read stays within the room instead.
    return read(fd, buffer, count < room ? count : room);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
    static WriteFunction real = next<WriteFunction>("write");
    if (!is_ours(fd)) return real != nullptr ? real(fd, buffer, count) : (errno = ENOSYS, -1);
    return on_device(fd, [&](i2cdev::Device& device, i2cdev::Transport& transport) {
        return i2cdev::device_write(device, buffer, count, transport);
    });
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    // Every ioctl here takes one word: a number or a pointer.
    unsigned long arg = va_arg(arguments, unsigned long);
    va_end(arguments);
    static IoctlFunction real = next<IoctlFunction>("ioctl");
    if (!is_ours(fd)) return real != nullptr ? real(fd, request, arg) : (errno = ENOSYS, -1);
    return static_cast<int>(on_device(fd, [&](i2cdev::Device& device, i2cdev::Transport& transport) {
        return i2cdev::device_ioctl(device, request, arg, transport);
    }));
}

}  // extern "C"
