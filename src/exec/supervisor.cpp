#include "exec/supervisor.h"

#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace exec {

namespace {

// SIGINT and SIGQUIT from the terminal reach the program's process group by themselves; a
// signal that a process sent the supervisor is passed on to the program.
const int passed_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};

sigset_t supervisor_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int signal : passed_signals) sigaddset(&set, signal);
    return set;
}

bool is_passed(int signal) {
    for (int passed : passed_signals) {
        if (passed == signal) return true;
    }
    return false;
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

// The kernel's seccomp_notif may have grown beyond our header's: room for its size.
std::size_t notification_size() {
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return sizeof(seccomp_notif);
    return sizes.seccomp_notif > sizeof(seccomp_notif) ? sizes.seccomp_notif : sizeof(seccomp_notif);
}

// Linux 6.6: the supervisor and the program wake each other as the two ends of one call, on
// one core where the scheduler can: through exec a round trip took 1.6 times as long without.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
constexpr std::uint64_t sync_wake_up = 1;  // SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP

}  // namespace

void block_supervisor_signals() {
    sigset_t set = supervisor_signals();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_supervisor_signals() {
    sigset_t set = supervisor_signals();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int supervise(Supervision& s, pid_t program) {
    sigset_t set = supervisor_signals();
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    // Older kernels refuse the flag and wake as strangers.
    ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, sync_wake_up);
    std::vector<std::uint64_t> room((notification_size() + 7) / 8);
    auto* call = reinterpret_cast<seccomp_notif*>(room.data());
    int status = 1;
    bool program_running = true;
    bool listening = true;
    std::vector<pollfd> watched;
    for (;;) {
        watched.clear();
        // Once no process is under the filter, the listener hangs up for good.
        watched.push_back({listening ? s.listener : -1, POLLIN, 0});
        watched.push_back({signals, POLLIN, 0});
        for (const DeviceFile& file : s.devices.files) watched.push_back({file.own_end, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            std::memset(room.data(), 0, room.size() * sizeof room[0]);
            if (::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_RECV, call) == 0) answer_call(s, *call);
        } else if ((watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            listening = false;
        }
        // Latest first, so that forgetting one leaves the indexes still to look at in place.
        for (std::size_t i = watched.size(); i-- > 2;) {
            if ((watched[i].revents & POLLIN) != 0) s.devices.discard_written(i - 2);
            if ((watched[i].revents & (POLLHUP | POLLERR)) != 0) s.devices.forget(i - 2);
        }
        if ((watched[1].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int signal = static_cast<int>(info.ssi_signo);
        if (is_passed(signal)) {
            if (program_running && info.ssi_code != SI_KERNEL) ::kill(program, signal);
            continue;
        }
        // SIGCHLD: one signal may stand for several ended processes.
        for (;;) {
            int wait_status = 0;
            pid_t ended = ::waitpid(-1, &wait_status, WNOHANG);
            if (ended == program) {
                status = status_of(wait_status);
                program_running = false;
            }
            if (ended > 0) continue;
            if (ended < 0 && errno == ECHILD) {
                if (signals >= 0) ::close(signals);
                return status;
            }
            break;
        }
    }
    if (signals >= 0) ::close(signals);
    return status;
}

}  // namespace exec
