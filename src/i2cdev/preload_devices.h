#pragma once

// The preload library's devices: which descriptors of the process are /dev/i2c-N, each
// one's connection to the server, and the calls served on them. Everything runs under one
// lock but the checks that a descriptor is not the device, which cost nothing.

#include <dlfcn.h>
#include <sys/types.h>

#include <cstddef>

#include "i2cdev/i2c_device.h"

namespace preload {

// The C library's own functions, past this library.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One line on standard error, "libmcp23016-i2cdev: TEXT".
void say(const char* text);

// A new descriptor of the device, or -1 with errno set and a line on standard error.
int open_device(int flags);

// True when fd may be the device; the calls on any other descriptor go straight on.
bool may_be_device(int fd);

// fd is about to be closed; first to last (inclusive) are about to be closed.
void forget(int fd);
void forget_range(unsigned first, unsigned last);

// to has just been made a duplicate of from (dup, dup2, dup3, fcntl F_DUPFD): it is the
// device if from is, and no longer the device if it was.
void duplicated(int from, int to);

// Runs call on fd's device with a transport to the server, if fd is the device: true with
// result set (-1 and errno on failure), or false, and the caller passes the call on. Makes no
// system call of its own beyond the transfer's: the table knows every descriptor of the
// device, since every C library function that closes, replaces or copies one is watched.
using DeviceCall = long (*)(void* context, i2cdev::Device& device, i2cdev::Transport& transport);
bool serve(int fd, DeviceCall call, void* context, long& result);

template <typename Call>
bool serve(int fd, Call call, long& result) {
    return serve(
        fd,
        [](void* context, i2cdev::Device& device, i2cdev::Transport& transport) {
            return (*static_cast<Call*>(context))(device, transport);
        },
        &call, result);
}

// A fork made without the C library's fork() (its _Fork(), syscall(SYS_fork)) has returned:
// in the child, the process whose table this is changes.
void forked(bool child);

}  // namespace preload
