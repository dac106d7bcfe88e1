#include "exec/supervisor.h"

#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace exec {

namespace {

// Every signal whose default would end the supervisor is taken through its signal descriptor
// and passed on, so that whoever ends exec ends the program: all but those it cannot take
// (SIGKILL, SIGSTOP), those a fault of its own raises (taken as they come), and those whose
// default ends nobody.
const int kept_signals[] = {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS,
                            SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGURG, SIGCHLD};

sigset_t passed_signals() {
    sigset_t set;
    sigfillset(&set);
    for (int signal : kept_signals) sigdelset(&set, signal);
    return set;
}

sigset_t supervisor_signals() {
    sigset_t set = passed_signals();
    sigaddset(&set, SIGCHLD);
    return set;
}

// The processes whose parent the supervisor is: the program, and those it left behind.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "re");
        if (file == nullptr) continue;
        char text[512];
        const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[n] = '\0';
        // pid (name) state ppid ...: the name may hold anything but ends at the last ')'.
        const char* end = std::strrchr(text, ')');
        char state = 0;
        int parent = 0;
        if (end != nullptr && std::sscanf(end + 1, " %c %d", &state, &parent) == 2 && parent == self) {
            children.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
        }
    }
    ::closedir(processes);
    return children;
}

// A signal someone sent exec goes to the program, or once it has ended to the processes it
// left behind. Those from the terminal (the kernel's) reach the program's process group by
// themselves, and those the supervisor raised itself are nobody else's.
void pass_on_signal(const signalfd_siginfo& info, pid_t program, bool program_running) {
    if (info.ssi_code == SI_KERNEL || static_cast<pid_t>(info.ssi_pid) == ::getpid()) return;
    const int signal = static_cast<int>(info.ssi_signo);
    if (program_running) {
        ::kill(program, signal);
        return;
    }
    for (pid_t child : own_children()) ::kill(child, signal);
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

// The signal mask exec was started with, which the program gets back.
sigset_t mask_at_start;

}  // namespace

void block_supervisor_signals() {
    sigset_t set = supervisor_signals();
    ::sigprocmask(SIG_BLOCK, &set, &mask_at_start);
}

void unblock_supervisor_signals() { ::sigprocmask(SIG_SETMASK, &mask_at_start, nullptr); }

namespace {

// What a round of the loop needs of its own, one for each of the supervisor's threads.
class RoundRoom {
public:
    RoundRoom() : words_((notification_size() + 7) / 8) {}
    seccomp_notif* cleared_call() {
        std::memset(words_.data(), 0, words_.size() * sizeof words_[0]);
        return reinterpret_cast<seccomp_notif*>(words_.data());
    }
    std::vector<pollfd> watched;

private:
    std::vector<std::uint64_t> words_;
};

// The loop's state, whichever of the supervisor's two threads has the watch.
class SupervisorLoop {
public:
    SupervisorLoop(Supervision& s, pid_t program, int signals) : s_(s), program_(program), signals_(signals) {}

    // Waits for a stopped call, a signal or a device copy's writes (or wake_fd, -1 for none:
    // then only returns), and serves what came. The call comes last: while a slow transfer
    // it makes is on its way, the other thread has rounds of its own.
    void round(int wake_fd, RoundRoom& room) {
        std::vector<pollfd>& watched = room.watched;
        watched.clear();
        // Once no process is under the filter, the listener hangs up for good.
        watched.push_back({listening_ ? s_.listener : -1, POLLIN, 0});
        watched.push_back({signals_, POLLIN, 0});
        watched.push_back({wake_fd, POLLIN, 0});
        for (const auto& file : s_.devices.files) watched.push_back({file->own_end, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno != EINTR) finished_ = true;
            return;
        }
        // Latest first, so that forgetting one leaves the indexes still to look at in place.
        for (std::size_t i = watched.size(); i-- > devices_from;) {
            if ((watched[i].revents & POLLIN) != 0) s_.devices.discard_written(i - devices_from);
            if ((watched[i].revents & (POLLHUP | POLLERR)) != 0) s_.devices.forget(i - devices_from);
        }
        if ((watched[1].revents & POLLIN) != 0) take_signal();
        if ((watched[0].revents & POLLIN) != 0) {
            seccomp_notif* call = room.cleared_call();
            if (::ioctl(s_.listener, SECCOMP_IOCTL_NOTIF_RECV, call) == 0) answer_call(s_, *call);
        } else if ((watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            listening_ = false;
        }
    }

    bool finished() const { return finished_; }
    int status() const { return status_; }

private:
    static constexpr std::size_t devices_from = 3;

    void take_signal() {
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
        if (static_cast<int>(info.ssi_signo) != SIGCHLD) {
            pass_on_signal(info, program_, program_running_);
            return;
        }
        // SIGCHLD: one signal may stand for several ended processes.
        for (;;) {
            int wait_status = 0;
            pid_t ended = ::waitpid(-1, &wait_status, WNOHANG);
            if (ended == program_) {
                status_ = status_of(wait_status);
                program_running_ = false;
            }
            if (ended > 0) continue;
            if (ended < 0 && errno == ECHILD) finished_ = true;
            return;
        }
    }

    Supervision& s_;
    pid_t program_;
    int signals_;
    int status_ = 1;
    bool program_running_ = true;
    bool listening_ = true;
    bool finished_ = false;
};

}  // namespace

int supervise(Supervision& s, pid_t program) {
    sigset_t set = supervisor_signals();
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    // Older kernels refuse the flag and wake as strangers.
    if (s.listener >= 0) ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, sync_wake_up);
    SupervisorLoop loop(s, program, signals);
    RoundRoom standby_room;
    StandbyWatch standby([&loop, &standby_room](int wake_fd) { loop.round(wake_fd, standby_room); });
    s.standby = &standby;
    s.server->when_slow([&s] {
        s.standby_watching = true;
        s.standby->take_over();
    });
    RoundRoom room;
    while (!loop.finished()) loop.round(-1, room);
    if (signals >= 0) ::close(signals);
    return loop.status();
}

}  // namespace exec
