#pragma once

// The preload library's sysfs: /sys/class/i2c-dev lists the presented bus while a server's
// socket is at the socket path, its folders through opendir() and readdir(), its files
// through the open functions (see i2cdev/sysfs_adapter.h for what they hold).

namespace preload {

// True when path is a file of the presented bus's sysfs: result is then what open() answers
// (a descriptor that reads its text, or -1 with errno set). False: the caller goes on.
bool open_sysfs_file(const char* path, int flags, int& result);

}  // namespace preload
