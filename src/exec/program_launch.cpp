#include "exec/program_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exec/supervisor.h"
#include "exec/syscall_filter.h"

namespace exec {

namespace {

// What the child reports on its error pipe when it cannot go on.
struct Failure {
    int kind = 0;  // a FailureKind
    int error = 0;
};

enum FailureKind { program_failed, filter_failed, served_elsewhere };

// Room for one descriptor; the union aligns it for the control header.
union DescriptorControl {
    cmsghdr header;
    char bytes[CMSG_SPACE(sizeof(int))];
};

// A message of the one byte in part, with control's room for a descriptor beside it.
msghdr descriptor_message(iovec& part, DescriptorControl& control) {
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    return message;
}

// byte: one byte of news that goes with the descriptor.
bool send_descriptor(int channel, int fd, char byte) {
    iovec part{&byte, 1};
    DescriptorControl control{};
    msghdr message = descriptor_message(part, control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
}

int receive_descriptor(int channel, char& byte) {
    iovec part{&byte, 1};
    DescriptorControl control{};
    msghdr message = descriptor_message(part, control);
    ssize_t n = 0;
    do {
        n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    cmsghdr* header = n == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

[[noreturn]] void report(int pipe_end, FailureKind kind, int error) {
    Failure failure{kind, error};
    ssize_t ignored = ::write(pipe_end, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

// In the child: nothing here may need the supervisor before the exec, since it is not yet
// listening; the exec itself is not one of the filtered calls.
[[noreturn]] void run_child(int channel, int pipe_end, char* const* argv, const std::vector<sock_filter>& filter,
                            pid_t supervisor, const char* serves) {
    // Without the supervisor every open would fail: the program goes with it, even when
    // SIGKILL ends it, and the supervisor may have gone before the request was made.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != supervisor) ::_exit(127);
    unblock_supervisor_signals();
    bool calls_kept = false;
    int listener = install_filter(filter, calls_kept);
    // EBUSY: a filter with a listener is already on this process, that of an exec around
    // this one, whose supervisor then serves the program; this one only waits for it.
    if (listener < 0 && errno != EBUSY) report(pipe_end, filter_failed, errno);
    if (listener >= 0 && !send_descriptor(channel, listener, calls_kept ? 1 : 0)) report(pipe_end, filter_failed, errno);
    if (listener >= 0) {
        ::close(listener);
        ::setenv(serves_variable, serves, 1);
    } else {
        const char* outer = std::getenv(serves_variable);
        if (outer != nullptr && std::strcmp(outer, serves) != 0) report(pipe_end, served_elsewhere, 0);
    }
    ::close(channel);
    ::execvp(argv[0], argv);
    report(pipe_end, program_failed, errno);
}

}  // namespace

Launch launch_program(const std::vector<std::string>& argv, const std::vector<sock_filter>& filter,
                      const std::string& serves) {
    Launch launch;
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    int channel[2];
    int failures[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        launch.error = errno;
        launch.filter_failed = true;
        return launch;
    }
    if (::pipe2(failures, O_CLOEXEC) != 0) {
        launch.error = errno;
        launch.filter_failed = true;
        ::close(channel[0]);
        ::close(channel[1]);
        return launch;
    }
    const pid_t supervisor = ::getpid();
    launch.pid = ::fork();
    if (launch.pid == 0) {
        ::close(channel[0]);
        ::close(failures[0]);
        run_child(channel[1], failures[1], words.data(), filter, supervisor, serves.c_str());
    }
    ::close(channel[1]);
    ::close(failures[1]);
    if (launch.pid < 0) {
        launch.error = errno;
        launch.filter_failed = true;
        ::close(channel[0]);
        ::close(failures[0]);
        return launch;
    }
    char calls_kept = 0;
    launch.listener = receive_descriptor(channel[0], calls_kept);
    launch.calls_kept = calls_kept == 1;
    ::close(channel[0]);
    // Empty when the exec went through: the pipe closed with it.
    Failure failure;
    ssize_t n = 0;
    do {
        n = ::read(failures[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(failures[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        launch.error = failure.error;
        launch.filter_failed = failure.kind == filter_failed;
        launch.served_elsewhere = failure.kind == served_elsewhere;
        int ignored = 0;
        ::waitpid(launch.pid, &ignored, 0);
        if (launch.listener >= 0) ::close(launch.listener);
        launch.listener = -1;
        launch.pid = -1;
    }
    return launch;
}

}  // namespace exec
