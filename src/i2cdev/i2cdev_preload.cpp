// libmcp23016-i2cdev.so: for LD_PRELOAD. Presents /dev/i2c-N (N from MCP23016_I2C_BUS, by
// default 1) to an unmodified program: opening it connects to mcp23016-bench serve, and the
// descriptor's read(), write(), their positioned and vectored forms, and ioctl() become
// transactions on the served board. The calls that close or duplicate descriptors are
// watched, so that duplicates of the device work as the device and a number reused for
// anything else is that thing. Every other path and descriptor goes straight to the C
// library.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "i2cdev/i2c_device.h"
#include "i2cdev/preload_devices.h"
#include "i2cdev/preload_sysfs.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace {

using preload::next;

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using FopenFunction = FILE* (*)(const char*, const char*);
using CloseFunction = int (*)(int);
using CloseRangeFunction = int (*)(unsigned, unsigned, int);
using ClosefromFunction = void (*)(int);
using SyscallFunction = long (*)(long, ...);
using DupFunction = int (*)(int);
using Dup2Function = int (*)(int, int);
using Dup3Function = int (*)(int, int, int);
using FcntlFunction = int (*)(int, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using ReadCheckFunction = ssize_t (*)(int, void*, size_t, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using PreadCheckFunction = ssize_t (*)(int, void*, size_t, off_t, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using VectorFunction = ssize_t (*)(int, const iovec*, int);
using PositionedVectorFunction = ssize_t (*)(int, const iovec*, int, off_t);
using IoctlFunction = int (*)(int, unsigned long, ...);
using FdopenFunction = FILE* (*)(int, const char*);
using DaemonFunction = int (*)(int, int);
using ForkFunction = pid_t (*)();

// The C library's function, or ENOSYS when it has none.
#define PASS_ON(type, name, ...)                                      \
    do {                                                              \
        static type real_ = next<type>(name);                         \
        if (real_ == nullptr) return (errno = ENOSYS, -1);            \
        return real_(__VA_ARGS__);                                    \
    } while (false)

// Compares the text alone: a relative path or a link to the device does not match and goes on to
// the C library. The environment is read at each call, so a program that changes the variable
// changes which path matches from then on.
bool is_device_path(const char* path) {
    if (path == nullptr) return false;
    const char* bus = std::getenv("MCP23016_I2C_BUS");
    // A variable that is set but empty counts as unset, so bus 1 is presented.
    if (bus == nullptr || bus[0] == '\0') bus = "1";
    static const char prefix[] = "/dev/i2c-";
    // The prefix is compared over its 9 characters, without the closing zero that sizeof counts,
    // and the rest must equal the bus exactly. With bus "1", "/dev/i2c-1" matches while
    // "/dev/i2c-10" does not, as "10" differs from "1".
    return std::strncmp(path, prefix, sizeof prefix - 1) == 0 && std::strcmp(path + sizeof prefix - 1, bus) == 0;
}

// O_TMPFILE holds the O_DIRECTORY bit too, so all its bits must be present. A test for any one of
// them would take a plain O_DIRECTORY open for a creating one and read an argument that the caller
// never passed.
mode_t mode_argument(int flags, va_list arguments) {
    // The mode is there only when the flags create a file.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(arguments, int));
    return 0;
}

// A descriptor the C library opened: whatever this library remembered under its number is
// gone.
int opened(int fd) {
    // A failed open gives -1, which names no descriptor, so there is nothing to forget.
    if (fd >= 0) preload::forget(fd);
    return fd;
}

// Tries the device, then sysfs, then the C library. The caller's own name is passed along so that
// open64() ends in the real open64() and __open_2() in the real __open_2().
int open_path(const char* name, const char* path, int flags, mode_t mode) {
    if (is_device_path(path)) return preload::open_device(flags);
    int sysfs_file = -1;
    // True means that the path was taken over, even if opening it failed; sysfs_file then holds
    // the answer, which can be negative, and the C library must not be asked as well.
    if (preload::open_sysfs_file(path, flags, sysfs_file)) return sysfs_file;
    // Not kept in a static as elsewhere: several names share this function, and a static would
    // hold on to the first one looked up.
    OpenFunction real = next<OpenFunction>(name);
    if (real == nullptr) return (errno = ENOSYS, -1);
    return opened(real(path, flags, mode));
}

// The same order as open_path(). The directory plays no part in the device test, since the
// device's path is absolute and openat() ignores the directory for such paths.
int open_at_path(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (is_device_path(path)) return preload::open_device(flags);
    int sysfs_file = -1;
    if (preload::open_sysfs_file(path, flags, sysfs_file)) return sysfs_file;
    OpenAtFunction real = next<OpenAtFunction>(name);
    if (real == nullptr) return (errno = ENOSYS, -1);
    return opened(real(dirfd, path, flags, mode));
}

// When served comes back false, the descriptor is not the device and the result means nothing: the
// caller must then make the real call. When it is true, the result is final, errors included.
long device_read(int fd, void* buffer, size_t count, bool& served) {
    long result = 0;
    // The lambda captures by reference, so buffer and count are those of this call; the records
    // supply the device's state and the connection to run on.
    served = preload::serve(
        fd,
        [&](i2cdev::Device& device, i2cdev::Transport& transport) {
            return i2cdev::device_read(device, buffer, count, transport);
        },
        result);
    return result;
}

// The counterpart of device_read(), with the same meaning of served.
long device_write(int fd, const void* buffer, size_t count, bool& served) {
    long result = 0;
    served = preload::serve(
        fd,
        [&](i2cdev::Device& device, i2cdev::Transport& transport) {
            return i2cdev::device_write(device, buffer, count, transport);
        },
        result);
    return result;
}

// readv() and writev() as the kernel runs them on a device without vectored I/O of its own:
// one read or write per non-empty piece, stopping at the first short one or error.
long device_vector(int fd, const iovec* pieces, int count, bool write, bool& served) {
    // A first look at the number, so that an ordinary descriptor leaves before its pieces are
    // copied. The checks below then fail with served still true, which makes the caller return
    // their error instead of passing the call on.
    served = preload::may_be_device(fd);
    if (!served) return 0;
    // Must come before the copy: it keeps the count within the array and keeps a negative one from
    // turning into a huge size.
    if (count < 0 || count > IOV_MAX) return (errno = EINVAL, -1);
    iovec given[IOV_MAX];
    // The list itself is the caller's memory and may be a bad pointer. It is copied once, and the
    // loop then works on the copy, so a change to the caller's list during the transfers has no
    // effect.
    if (!i2cdev::copy_in(given, pieces, static_cast<std::size_t>(count) * sizeof given[0])) return (errno = EFAULT, -1);
    long done = 0;
    for (int i = 0; i < count; ++i) {
        if (given[i].iov_len == 0) continue;
        long n = write ? device_write(fd, given[i].iov_base, given[i].iov_len, served)
                       : device_read(fd, given[i].iov_base, given[i].iov_len, served);
        // serve() has the last word on each piece; if it finds no device, the whole call is handed
        // to the C library.
        if (!served) return 0;
        // Bytes already moved win over a later error: if the first piece moved 4 bytes and the
        // second fails, the answer is 4. Only a failure with nothing moved gives -1.
        if (n < 0) return done > 0 ? done : -1;
        done += n;
        // With pieces of 4, 0 and 8 bytes, where the last moves only 5, the total is 4 + 5 = 9 and
        // the loop ends, as any later piece would leave a gap in the data.
        if (static_cast<std::size_t>(n) < given[i].iov_len) break;
    }
    return done;
}

// fopen() of the device: glibc opens files inside itself, out of this library's reach, so
// the stream is made here on a device descriptor, its reads and writes served, and
// fileno() answering that descriptor for the ioctls.
ssize_t stream_read(void* cookie, char* buffer, size_t size) {
    // The cookie is the descriptor number itself in the shape of a pointer, so there is no memory
    // to own or free. read() is the one exported below, which serves the device.
    return read(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), buffer, size);
}
ssize_t stream_write(void* cookie, const char* buffer, size_t size) {
    return write(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), buffer, size);
}
// fclose() ends here, and so in the exported close(), which drops the record of the number before
// the descriptor is closed.
int stream_close(void* cookie) { return close(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie))); }

// The stream of a device descriptor, closed through this library's close().
FILE* device_stream(int fd, const char* mode) {
    // The empty third place is the seek function: without one, positioning calls on the stream
    // fail, while reading and writing work.
    cookie_io_functions_t functions{stream_read, stream_write, nullptr, stream_close};
    FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), mode, functions);
    // A cookie stream has no descriptor of its own as far as glibc knows; setting its internal
    // field is what lets fileno() answer with the device's.
    if (stream != nullptr) stream->_fileno = fd;
    // When this is null, the descriptor is still open and still belongs to the caller.
    return stream;
}

// Follows the order of open_path(): device, sysfs, C library. A null mode is not examined here but
// left to the real function.
FILE* open_stream(const char* name, const char* path, const char* mode) {
    if (is_device_path(path) && mode != nullptr) {
        const bool both = std::strchr(mode, '+') != nullptr;
        // A "+" anywhere in the mode wins, so "r+" and "rb+" both give O_RDWR; without it "r"
        // gives O_RDONLY, and "w" or "a" gives O_WRONLY. Creating, truncating and appending have
        // no counterpart in these flags.
        int flags = both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
        if (std::strchr(mode, 'e') != nullptr) flags |= O_CLOEXEC;
        int fd = preload::open_device(flags);
        if (fd < 0) return nullptr;
        FILE* stream = device_stream(fd, mode);
        if (stream == nullptr) {
            // close() may change errno, so the reason for the failed stream is kept across it.
            int error = errno;
            close(fd);
            errno = error;
            return nullptr;
        }
        return stream;
    }
    int sysfs_file = -1;
    // Only a reading mode without "+" asks for O_RDONLY; each other mode, "w" included, asks for
    // O_RDWR.
    if (mode != nullptr && preload::open_sysfs_file(path, mode[0] == 'r' && std::strchr(mode, '+') == nullptr ? O_RDONLY : O_RDWR,
                                                   sysfs_file)) {
        // The path was taken over but could not be opened, so the failure is final and the real
        // fopen() is not tried.
        if (sysfs_file < 0) return nullptr;
        FILE* stream = fdopen(sysfs_file, mode);
        if (stream == nullptr) {
            const int error = errno;
            close(sysfs_file);
            errno = error;
        }
        return stream;
    }
    FopenFunction real = next<FopenFunction>(name);
    if (real == nullptr) return (errno = ENOSYS, nullptr);
    FILE* stream = real(path, mode);
    // The C library opened this descriptor inside itself, without passing through open() here, so
    // an old record under its number has to be dropped now.
    if (stream != nullptr) opened(fileno(stream));
    return stream;
}

// These two commands return a new number for the same open file. Both fcntl() and the raw system
// call use this test.
bool is_duplication(int command) { return command == F_DUPFD || command == F_DUPFD_CLOEXEC; }

// For SYS_clone the flags are the first argument. A thread is made with CLONE_VM and shares these
// records, so it does not count; a clone with only SIGCHLD in its flags gets its own copy of
// memory and does.
bool is_fork(long number, long flags) {
#ifdef SYS_fork
    // Some architectures have no fork system call and make processes through clone alone, hence
    // the guard around this line.
    if (number == SYS_fork) return true;
#endif
    return number == SYS_clone && (flags & CLONE_VM) == 0;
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
    // The C library accepts this form only with flags that create no file, so there is no mode to
    // read and 0 stands in for it.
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

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    return open_stream("fopen", path, mode);
}
__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    return open_stream("fopen64", path, mode);
}

__attribute__((visibility("default"))) int close(int fd) {
    // Forgotten before the real close: once the number is free, another thread may be given it at
    // once, and forgetting afterwards would wipe out the record of the new holder.
    preload::forget(fd);
    PASS_ON(CloseFunction, "close", fd);
}

// The C library's other name for close(), which some libraries call.
__attribute__((visibility("default"))) int __close(int fd) {
    preload::forget(fd);
    PASS_ON(CloseFunction, "__close", fd);
}

// A stream on a device descriptor is made here, as fopen()'s is: the C library's own would
// close the descriptor inside itself at fclose(), out of this library's sight.
__attribute__((visibility("default"))) FILE* fdopen(int fd, const char* mode) {
    // A failure here leaves the descriptor open, as fdopen() does for any other file.
    if (preload::may_be_device(fd) && mode != nullptr) return device_stream(fd, mode);
    static FdopenFunction real = next<FdopenFunction>("fdopen");
    if (real == nullptr) return (errno = ENOSYS, nullptr);
    return real(fd, mode);
}

// daemon() and login_tty() put other files on 0, 1 and 2 inside the C library.
__attribute__((visibility("default"))) int daemon(int keep_folder, int keep_files) noexcept {
    static DaemonFunction real = next<DaemonFunction>("daemon");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(keep_folder, keep_files);
    // A nonzero keep_files leaves 0, 1 and 2 as they were, and a device among them must stay
    // known.
    if (result == 0 && keep_files == 0) preload::forget_range(0, 2);
    return result;
}

__attribute__((visibility("default"))) int login_tty(int fd) noexcept {
    static CloseFunction real = next<CloseFunction>("login_tty");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd);
    if (result == 0) {
        preload::forget_range(0, 2);
        // On success the C library has put the terminal on 0 to 2 and closed the original
        // descriptor if it lay above them, so its number may be reused too.
        preload::forget(fd);
    }
    return result;
}

// The C library's fork without its fork handlers.
__attribute__((visibility("default"))) pid_t _Fork() noexcept {
    static ForkFunction real = next<ForkFunction>("_Fork");
    if (real == nullptr) return (errno = ENOSYS, -1);
    pid_t child = real();
    // Runs in both processes after a successful fork: the child sees 0 and reports true, the
    // parent sees the child's number and reports false. A failed fork gives -1 and reports
    // nothing.
    if (child >= 0) preload::forked(child == 0);
    return child;
}

__attribute__((visibility("default"))) int close_range(unsigned first, unsigned last, int flags) noexcept {
    // With CLOSE_RANGE_CLOEXEC the descriptors are only marked to close at exec and stay open now,
    // so their records must stay.
    if ((flags & CLOSE_RANGE_CLOEXEC) == 0) preload::forget_range(first, last);
    static CloseRangeFunction real = next<CloseRangeFunction>("close_range");
    // A C library without this function still leaves the system call. It goes through the
    // syscall() exported below, which forgets the range once more before the kernel closes it.
    if (real == nullptr) return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
    return real(first, last, flags);
}

__attribute__((visibility("default"))) void closefrom(int lowest) noexcept {
    // There is no upper end, so the range runs to the largest number: closefrom(3) keeps the
    // records of 0, 1 and 2 and drops the rest.
    if (lowest >= 0) preload::forget_range(static_cast<unsigned>(lowest), UINT_MAX);
    static ClosefromFunction real = next<ClosefromFunction>("closefrom");
    if (real != nullptr) real(lowest);
}

// libuv, among others, closes with syscall(SYS_close, fd); every system call that opens the
// device, or closes or duplicates a descriptor, is served or watched here as its C library
// function is.
__attribute__((visibility("default"))) long syscall(long number, ...) noexcept {
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    // Six is the most that a Linux system call takes. Which of them mean anything depends on the
    // number, so each is used only after the number has been tested.
    for (long& value : a) value = va_arg(arguments, long);
    va_end(arguments);
    static SyscallFunction real = next<SyscallFunction>("syscall");
    if (real == nullptr) return (errno = ENOSYS, -1);
    // openat has the directory first, so its path and flags are arguments 1 and 2; for open they
    // are 0 and 1.
    if (number == SYS_openat && is_device_path(reinterpret_cast<const char*>(a[1]))) {
        return preload::open_device(static_cast<int>(a[2]));
    }
    if (number == SYS_open && is_device_path(reinterpret_cast<const char*>(a[0]))) {
        return preload::open_device(static_cast<int>(a[1]));
    }
    int sysfs_file = -1;
    if (number == SYS_openat && preload::open_sysfs_file(reinterpret_cast<const char*>(a[1]), static_cast<int>(a[2]), sysfs_file)) {
        return sysfs_file;
    }
    if (number == SYS_open && preload::open_sysfs_file(reinterpret_cast<const char*>(a[0]), static_cast<int>(a[1]), sysfs_file)) {
        return sysfs_file;
    }
    const int fd = static_cast<int>(a[0]);
    // As in close(), the records go before the kernel frees the numbers; after the call they could
    // already belong to another thread's file.
    if (number == SYS_close) preload::forget(fd);
    if (number == SYS_close_range && (a[2] & CLOSE_RANGE_CLOEXEC) == 0) {
        preload::forget_range(static_cast<unsigned>(a[0]), static_cast<unsigned>(a[1]));
    }
    long result = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (result >= 0) {
        // For these calls the new number is known only from the result. For dup2 and dup3 the
        // caller chose it, as the second argument.
        if (number == SYS_dup || (number == SYS_fcntl && is_duplication(static_cast<int>(a[1])))) {
            preload::duplicated(fd, static_cast<int>(result));
        }
        if (number == SYS_dup2 || number == SYS_dup3) preload::duplicated(fd, static_cast<int>(a[1]));
        // A new process that does not share this one's memory.
        if (is_fork(number, a[0])) preload::forked(result == 0);
    }
    return result;
}

__attribute__((visibility("default"))) int dup(int fd) noexcept {
    static DupFunction real = next<DupFunction>("dup");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd);
    // Reported whatever the source is. If it is not the device, the new number must not keep a
    // device record left from earlier.
    if (result >= 0) preload::duplicated(fd, result);
    return result;
}

__attribute__((visibility("default"))) int dup2(int fd, int to) noexcept {
    static Dup2Function real = next<Dup2Function>("dup2");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd, to);
    // A failed call leaves the target as it was, so its record stands. dup2(5, 5) succeeds without
    // changing anything and reports the same number as source and copy.
    if (result >= 0) preload::duplicated(fd, result);
    return result;
}

__attribute__((visibility("default"))) int __dup2(int fd, int to) noexcept {
    static Dup2Function real = next<Dup2Function>("__dup2");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd, to);
    if (result >= 0) preload::duplicated(fd, result);
    return result;
}

__attribute__((visibility("default"))) int dup3(int fd, int to, int flags) noexcept {
    static Dup3Function real = next<Dup3Function>("dup3");
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd, to, flags);
    // Unlike dup2(), this fails when both numbers are equal, so the two reported here always
    // differ.
    if (result >= 0) preload::duplicated(fd, result);
    return result;
}

namespace {
// Shared by fcntl() and fcntl64(), each of which looks up its own real function. Every command
// reaches the kernel, for device descriptors too; only the duplicating ones need a record
// afterwards.
int control(FcntlFunction real, int fd, int command, void* arg) {
    if (real == nullptr) return (errno = ENOSYS, -1);
    int result = real(fd, command, arg);
    if (result >= 0 && is_duplication(command)) preload::duplicated(fd, result);
    return result;
}
}  // namespace

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    // One word follows, a number or a pointer, or nothing that the command reads.
    void* arg = va_arg(arguments, void*);
    va_end(arguments);
    static FcntlFunction real = next<FcntlFunction>("fcntl");
    return control(real, fd, command, arg);
}

__attribute__((visibility("default"))) int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    // Taken as a pointer whatever the command, since a number passes through this word unchanged.
    void* arg = va_arg(arguments, void*);
    va_end(arguments);
    static FcntlFunction real = next<FcntlFunction>("fcntl64");
    return control(real, fd, command, arg);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count) {
    bool served = false;
    long result = device_read(fd, buffer, count, served);
    // The test is on served, not on the result: a device read that failed must return its error
    // here and not be repeated on the underlying descriptor.
    if (served) return result;
    PASS_ON(ReadFunction, "read", fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t __read_chk(int fd, void* buffer, size_t count, size_t room) {
    bool served = false;
    // The C library would end the program here; a device read stays within the room instead.
    long result = device_read(fd, buffer, count < room ? count : room, served);
    if (served) return result;
    // Other descriptors get the original count and room, so the C library's own check still takes
    // place.
    PASS_ON(ReadCheckFunction, "__read_chk", fd, buffer, count, room);
}

// The device ignores the position, as i2c-dev does.
__attribute__((visibility("default"))) ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    bool served = false;
    long result = device_read(fd, buffer, count, served);
    if (served) return result;
    PASS_ON(PreadFunction, "pread", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    bool served = false;
    long result = device_read(fd, buffer, count, served);
    if (served) return result;
    PASS_ON(PreadFunction, "pread64", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset,
                                                           size_t room) {
    bool served = false;
    // The smaller of the two is read: a count of 64 with a room of 32 asks the device for 32
    // bytes.
    long result = device_read(fd, buffer, count < room ? count : room, served);
    if (served) return result;
    PASS_ON(PreadCheckFunction, "__pread_chk", fd, buffer, count, offset, room);
}

__attribute__((visibility("default"))) ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t offset,
                                                             size_t room) {
    bool served = false;
    long result = device_read(fd, buffer, count < room ? count : room, served);
    if (served) return result;
    PASS_ON(PreadCheckFunction, "__pread64_chk", fd, buffer, count, offset, room);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
    bool served = false;
    // The count goes to the device as one write, so how a program splits its data over calls
    // decides how it is split into transactions.
    long result = device_write(fd, buffer, count, served);
    if (served) return result;
    PASS_ON(WriteFunction, "write", fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    bool served = false;
    long result = device_write(fd, buffer, count, served);
    if (served) return result;
    PASS_ON(PwriteFunction, "pwrite", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    bool served = false;
    long result = device_write(fd, buffer, count, served);
    if (served) return result;
    PASS_ON(PwriteFunction, "pwrite64", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t readv(int fd, const iovec* pieces, int count) {
    bool served = false;
    // False selects reading and true writing in device_vector(); the rest of the handling is
    // common to all the vectored forms.
    long result = device_vector(fd, pieces, count, false, served);
    if (served) return result;
    PASS_ON(VectorFunction, "readv", fd, pieces, count);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec* pieces, int count) {
    bool served = false;
    long result = device_vector(fd, pieces, count, true, served);
    if (served) return result;
    PASS_ON(VectorFunction, "writev", fd, pieces, count);
}

__attribute__((visibility("default"))) ssize_t preadv(int fd, const iovec* pieces, int count, off_t offset) {
    bool served = false;
    long result = device_vector(fd, pieces, count, false, served);
    if (served) return result;
    // The offset is left out of the device's path above and matters only here, for other files.
    PASS_ON(PositionedVectorFunction, "preadv", fd, pieces, count, offset);
}

__attribute__((visibility("default"))) ssize_t preadv64(int fd, const iovec* pieces, int count, off_t offset) {
    bool served = false;
    long result = device_vector(fd, pieces, count, false, served);
    if (served) return result;
    PASS_ON(PositionedVectorFunction, "preadv64", fd, pieces, count, offset);
}

__attribute__((visibility("default"))) ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset) {
    bool served = false;
    // As with preadv(), each piece becomes a write of its own, not one joined message.
    long result = device_vector(fd, pieces, count, true, served);
    if (served) return result;
    PASS_ON(PositionedVectorFunction, "pwritev", fd, pieces, count, offset);
}

__attribute__((visibility("default"))) ssize_t pwritev64(int fd, const iovec* pieces, int count, off_t offset) {
    bool served = false;
    long result = device_vector(fd, pieces, count, true, served);
    if (served) return result;
    PASS_ON(PositionedVectorFunction, "pwritev64", fd, pieces, count, offset);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    // Every ioctl here takes one word: a number or a pointer.
    unsigned long arg = va_arg(arguments, unsigned long);
    va_end(arguments);
    long result = 0;
    // The request and its word are handed on unread; device_ioctl() decides whether the word is a
    // number or an address to copy from.
    if (preload::serve(
            fd,
            [&](i2cdev::Device& device, i2cdev::Transport& transport) {
                return i2cdev::device_ioctl(device, request, arg, transport);
            },
            result)) {
        return static_cast<int>(result);
    }
    // Reached for any descriptor that is not the device, such as a terminal or socket, with the
    // word passed on as it came.
    PASS_ON(IoctlFunction, "ioctl", fd, request, arg);
}

}  // extern "C"
