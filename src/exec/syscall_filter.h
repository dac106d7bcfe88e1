#pragma once

// The seccomp filter that mcp23016-bench exec puts on the program: it passes every system
// call straight to the kernel except those that may touch the presented device, which it
// hands to the supervisor:
//   - open, openat, openat2: any path may be the device's or one of the bus's sysfs nodes;
//   - stat, lstat, access, faccessat, faccessat2, readlink, readlinkat, getxattr, lgetxattr,
//     listxattr, llistxattr, and newfstatat and statx of a path (not of a descriptor alone,
//     AT_EMPTY_PATH): any path may be one of the bus's sysfs nodes;
//   - read, write, pread64, pwrite64, readv, writev, preadv, pwritev, preadv2, pwritev2 on
//     descriptors from first_device_fd up, where the supervisor places the devices;
//   - ioctl with an i2c-dev request number (0x07xx), on any descriptor;
//   - dup, dup2, dup3 and fcntl with F_DUPFD or F_DUPFD_CLOEXEC, which may copy a device;
//   - every call of another architecture (a 32-bit program, x32), which is not served.
// io_uring_setup fails with ENOSYS, as on a kernel without io_uring: the ring's transfers
// would bypass the filter. The program's other I/O runs at its normal speed; a call that
// names a path (an open, a stat) costs a look at the path's last component in the supervisor.

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace exec {

std::vector<sock_filter> build_filter(std::uint32_t first_device_fd);

// Whether a stopped call is of the architecture the filter serves.
bool native_call(const seccomp_data& call);
// What a program whose calls are not native is, for the user: "32-bit x86".
std::string architecture_name(const seccomp_data& call);
// The architecture the filter serves: "x86-64".
const char* native_architecture_name();

// Whether this kernel offers seccomp user notification; false with the reason for the user.
bool user_notification_available(std::string& reason);

// Puts the filter on the calling process for good (after no_new_privs, as an unprivileged
// process must) and answers the listener descriptor, or -1 with errno set. calls_kept: whether
// a call the supervisor has taken stays its whatever signal comes (Linux 6.0 on).
int install_filter(const std::vector<sock_filter>& filter, bool& calls_kept);

}  // namespace exec
