#include "exec/syscall_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace exec {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
constexpr const char* native_name = "x86-64";
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
constexpr const char* native_name = "AArch64";
#else
#error "mcp23016-bench exec knows the system calls of x86-64 and AArch64 only"
#endif

// x32 calls have the architecture of x86-64 and this bit in their number.
constexpr std::uint32_t x32_bit = 0x40000000;

#ifndef __NR_openat2
constexpr long nr_openat2 = 437;
#else
constexpr long nr_openat2 = __NR_openat2;
#endif
#ifndef __NR_faccessat2
constexpr long nr_faccessat2 = 439;
#else
constexpr long nr_faccessat2 = __NR_faccessat2;
#endif

// The i2c-dev requests are 0x0701 to 0x0708 and 0x0720: type 0x07, no size or direction.
constexpr std::uint32_t i2c_request_mask = 0xFFFFFF00;
constexpr std::uint32_t i2c_request_type = 0x0700;

// Descriptors and requests are 32-bit; their word is the low half of the argument.
constexpr std::uint32_t argument_low(int index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(index) +
                                      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
}

const long io_calls[] = {
    __NR_read, __NR_write, __NR_pread64, __NR_pwrite64, __NR_readv, __NR_writev,
    __NR_preadv, __NR_pwritev, __NR_preadv2, __NR_pwritev2,
};
const long always_calls[] = {
#ifdef __NR_open
    __NR_open,
#endif
#ifdef __NR_dup2
    __NR_dup2,
#endif
#ifdef __NR_stat
    __NR_stat, __NR_lstat,
#endif
#ifdef __NR_access
    __NR_access,
#endif
#ifdef __NR_readlink
    __NR_readlink,
#endif
    __NR_openat, nr_openat2, __NR_dup, __NR_dup3, __NR_faccessat, nr_faccessat2, __NR_readlinkat,
    __NR_getxattr, __NR_lgetxattr, __NR_listxattr, __NR_llistxattr,
};

enum Label {
    allow,
    notify,
    refuse,
    check_descriptor,
    check_request,
    check_fcntl,
    check_fstatat,
    check_statx,
    label_count
};

// A few instructions with forward jumps to labels, resolved once every label is placed.
struct Assembler {
    std::vector<sock_filter> code;
    struct Jump {
        std::size_t at;
        Label target;
    };
    std::vector<Jump> jumps;
    std::size_t labels[label_count] = {};

    void load(std::uint32_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void mask(std::uint32_t bits) { code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits)); }
    void give(std::uint32_t action) { code.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
    // Jumps to target when the accumulator compares true with value (kind BPF_JEQ or BPF_JGE).
    void jump_if(std::uint16_t kind, std::uint32_t value, Label target) {
        jumps.push_back({code.size(), target});
        code.push_back(BPF_JUMP(BPF_JMP | kind | BPF_K, value, 0, 0));
    }
    void place(Label label) { labels[label] = code.size(); }
    void resolve() {
        for (const Jump& jump : jumps) code[jump.at].jt = static_cast<std::uint8_t>(labels[jump.target] - jump.at - 1);
    }
};

}  // namespace

std::vector<sock_filter> build_filter(std::uint32_t first_device_fd) {
    Assembler a;
    a.load(offsetof(seccomp_data, arch));
    // Another architecture's calls (a 32-bit program) go to the supervisor, which does not
    // serve them: they would reach the real devices unseen.
    a.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0));
    a.give(SECCOMP_RET_USER_NOTIF);
    a.load(offsetof(seccomp_data, nr));
#ifdef __x86_64__
    a.jump_if(BPF_JGE, x32_bit, notify);
#endif
    // The ring's reads and writes would reach the device's socket unseen; without the ring a
    // program does as on a kernel built without it.
    a.jump_if(BPF_JEQ, __NR_io_uring_setup, refuse);
    // The program's ordinary I/O first: it is what runs most.
    for (long nr : io_calls) a.jump_if(BPF_JEQ, static_cast<std::uint32_t>(nr), check_descriptor);
    a.jump_if(BPF_JEQ, __NR_ioctl, check_request);
    a.jump_if(BPF_JEQ, __NR_fcntl, check_fcntl);
    // newfstatat's flags are its fourth argument, statx's its third.
    a.jump_if(BPF_JEQ, __NR_newfstatat, check_fstatat);
    a.jump_if(BPF_JEQ, __NR_statx, check_statx);
    for (long nr : always_calls) a.jump_if(BPF_JEQ, static_cast<std::uint32_t>(nr), notify);
    a.give(SECCOMP_RET_ALLOW);

    a.place(check_descriptor);
    a.load(argument_low(0));
    a.jump_if(BPF_JGE, first_device_fd, notify);
    a.give(SECCOMP_RET_ALLOW);

    a.place(check_request);
    a.load(argument_low(1));
    a.mask(i2c_request_mask);
    a.jump_if(BPF_JEQ, i2c_request_type, notify);
    a.give(SECCOMP_RET_ALLOW);

    a.place(check_fcntl);
    a.load(argument_low(1));
    a.jump_if(BPF_JEQ, F_DUPFD, notify);
    a.jump_if(BPF_JEQ, F_DUPFD_CLOEXEC, notify);
    a.give(SECCOMP_RET_ALLOW);

    // The C library's fstat is newfstatat or statx of a descriptor (AT_EMPTY_PATH): the
    // kernel's, with no look at a path.
    a.place(check_fstatat);
    a.load(argument_low(3));
    a.mask(AT_EMPTY_PATH);
    a.jump_if(BPF_JEQ, 0, notify);
    a.give(SECCOMP_RET_ALLOW);

    a.place(check_statx);
    a.load(argument_low(2));
    a.mask(AT_EMPTY_PATH);
    a.jump_if(BPF_JEQ, 0, notify);
    a.give(SECCOMP_RET_ALLOW);

    a.place(notify);
    a.give(SECCOMP_RET_USER_NOTIF);
    a.place(refuse);
    a.give(SECCOMP_RET_ERRNO | ENOSYS);
    a.place(allow);
    a.give(SECCOMP_RET_ALLOW);
    a.resolve();
    return a.code;
}

bool native_call(const seccomp_data& call) {
#ifdef __x86_64__
    if ((static_cast<std::uint32_t>(call.nr) & x32_bit) != 0) return false;
#endif
    return call.arch == native_arch;
}

const char* native_architecture_name() { return native_name; }

std::string architecture_name(const seccomp_data& call) {
    switch (call.arch) {
        case AUDIT_ARCH_I386:
            return "32-bit x86";
        case AUDIT_ARCH_ARM:
            return "32-bit ARM";
        case AUDIT_ARCH_X86_64:
            return "x32";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "0x%08x", call.arch);
            return std::string("audit architecture ") + text;
        }
    }
}

bool user_notification_available(std::string& reason) {
    std::uint32_t action = SECCOMP_RET_USER_NOTIF;
    if (::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0) {
        reason = std::string("this kernel offers no seccomp user notification (") + std::strerror(errno) +
                 "); mcp23016-bench exec needs Linux 5.14 or later with seccomp, or use the preload library";
        return false;
    }
    // Handing a descriptor over as the call's answer (SECCOMP_ADDFD_FLAG_SEND) came in 5.14.
    utsname system{};
    unsigned major = 0;
    unsigned minor = 0;
    if (::uname(&system) == 0 && std::sscanf(system.release, "%u.%u", &major, &minor) == 2 &&
        (major < 5 || (major == 5 && minor < 14))) {
        reason = std::string("this kernel (Linux ") + system.release +
                 ") offers seccomp user notification without handing over descriptors; mcp23016-bench exec "
                 "needs Linux 5.14 or later, or use the preload library";
        return false;
    }
    return true;
}

int install_filter(const std::vector<sock_filter>& filter, bool& calls_kept) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    sock_fprog program{};
    program.len = static_cast<unsigned short>(filter.size());
    program.filter = const_cast<sock_filter*>(filter.data());
    // The filter guards nothing, so it leaves the program's speculative stores as they were
    // (before Linux 5.16 a filter otherwise turned their bypass off, slowing all its code).
    const unsigned long flags = SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_SPEC_ALLOW;
    // Once the supervisor has a call, a signal does not take it back: a transfer that the
    // program's signal interrupted and restarted would otherwise run twice.
    long fd = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, &program);
    calls_kept = fd >= 0;
    if (fd < 0 && errno == EINVAL) {
        // Before Linux 6.0.
        fd = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
    }
    return static_cast<int>(fd);
}

}  // namespace exec
