#include "exec/system_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exec/device_path.h"
#include "exec/syscall_filter.h"
#include "exec/traced_task.h"

namespace exec {

namespace {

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

void say(const std::string& text) { std::fprintf(stderr, "mcp23016-bench exec: %s\n", text.c_str()); }

// The kernel runs the call as if nobody had looked. Only for calls that are not the device's:
// the program may change what its arguments point to before the kernel reads them again, which
// is harmless here, since the supervisor guards nothing.
void pass_on(const Supervision& s, const seccomp_notif& call) {
    seccomp_notif_resp response{};
    response.id = call.id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

// result: what the call returns, or a negative errno value.
void answer(const Supervision& s, const seccomp_notif& call, long result) {
    seccomp_notif_resp response{};
    response.id = call.id;
    if (result < 0) response.error = static_cast<std::int32_t>(result);
    else response.val = result;
    ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

// Whether the call still waits: after it, whatever was read of the task was the task's.
bool still_waiting(const Supervision& s, const seccomp_notif& call) {
    std::uint64_t id = call.id;
    return ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

// Puts source into the task at number (-1: the lowest free, as an open takes) and makes that
// the call's result, in one step; answers the number or a negative errno value (the call then
// still waits for an answer).
long hand_over(const Supervision& s, const seccomp_notif& call, int source, int number, bool close_on_exec) {
    seccomp_notif_addfd add{};
    add.id = call.id;
    add.flags = SECCOMP_ADDFD_FLAG_SEND;
    if (number >= 0) {
        add.flags |= SECCOMP_ADDFD_FLAG_SETFD;
        add.newfd = static_cast<std::uint32_t>(number);
    }
    add.srcfd = static_cast<std::uint32_t>(source);
    add.newfd_flags = close_on_exec ? O_CLOEXEC : 0;
    int fd = ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
    return fd >= 0 ? fd : -errno;
}

int descriptor_argument(std::uint64_t argument) { return static_cast<int>(static_cast<std::uint32_t>(argument)); }

// The device file at the task's descriptor fd, or none. task is replaced by the task that has
// the number now when the one kept has ended.
std::shared_ptr<DeviceFile> device_at(Supervision& s, const seccomp_notif& call, std::shared_ptr<TracedTask>& task,
                                      int fd) {
    FileId id;
    if (task->identity(fd, id)) return s.devices.find(id);
    if (task->alive()) return nullptr;
    task = s.tasks.reopen(static_cast<pid_t>(call.pid));
    if (task == nullptr || !still_waiting(s, call) || !task->identity(fd, id)) return nullptr;
    return s.devices.find(id);
}

void refuse_for_limit(const Supervision& s, const seccomp_notif& call, const TracedTask& task) {
    say("no descriptor free for " + s.device_path + " from " + std::to_string(s.first_device_fd) +
        " up, below the program's limit of " + std::to_string(task.descriptor_limit()) +
        " descriptors (ulimit -n); each open file of the device takes one there");
    answer(s, call, -EMFILE);
}

void open_device(Supervision& s, const seccomp_notif& call, const TracedTask& task, int flags) {
    std::string reason;
    // A transfer on its way says the server was there a moment ago; if it has gone, the
    // transfer fails with EIO and the next open finds out.
    std::unique_lock<std::mutex> link(s.link, std::try_to_lock);
    if (link.owns_lock() && !s.server->connect(reason)) {
        say(reason);
        answer(s, call, -ENOENT);  // as for a device node that is not there
        return;
    }
    if (link.owns_lock()) link.unlock();
    const int number = task.free_descriptor(s.first_device_fd);
    if (number < 0) {
        answer(s, call, -ENOENT);  // its descriptors cannot be listed: the task is ending
        return;
    }
    const int program_end = s.devices.create();
    if (program_end < 0) {
        const int error = errno;
        say(std::string("cannot make a file for ") + s.device_path + ": " + std::strerror(error));
        answer(s, call, -error);
        return;
    }
    long result = hand_over(s, call, program_end, number, (flags & O_CLOEXEC) != 0);
    ::close(program_end);
    if (result >= 0) return;
    s.devices.forget_last();
    if (result == -EBADF || result == -EMFILE) refuse_for_limit(s, call, task);
    else answer(s, call, result);
}

// The bus is in sysfs while a server's socket is there, as an adapter is while its driver is
// loaded; otherwise the kernel answers.
bool bus_present(const Supervision& s) {
    struct stat status {};
    return ::stat(s.server->socket().c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// What the path of a stopped call names, once the task and the directory it starts from are
// known: the device, a sysfs node of the bus (its tree's path answers), a path that steps back
// out of one with ".." (the kernel cannot resolve it, as the node is not in the real /sys:
// the path resolved answers), or none of these.
struct Named {
    bool device = false;
    i2cdev::SysfsNode node = i2cdev::SysfsNode::none;
    std::string answered_at;  // empty: the kernel answers
};

// Nearly every path is neither the device's nor the bus's sysfs: it is read by the task's
// number and checked by name before anything else is opened. task is opened when it is named.
Named named_by(Supervision& s, const seccomp_notif& call, TracedTask& task, int dirfd, std::uint64_t path_address,
               bool device_too) {
    Named named;
    std::string path;
    if (!read_task_string(static_cast<pid_t>(call.pid), path_address, PATH_MAX, path)) return named;
    const bool may_device = device_too && may_name_device(path, s.device_path);
    if (!may_device && !may_name_sysfs(path, s.sysfs.bus())) return named;
    if (!task.open(static_cast<pid_t>(call.pid)) || !still_waiting(s, call)) return named;
    std::string directory = "/";
    if (path.front() != '/' && !task.directory(dirfd, directory)) return named;
    if (may_device && names_device(directory, path, s.device_path)) {
        named.device = true;
        return named;
    }
    const std::string whole = s.sysfs.as_sys_path(whole_path(directory, path));
    const char* bus = s.sysfs.bus().c_str();
    named.node = i2cdev::sysfs_node(whole.c_str(), bus);
    if (named.node != i2cdev::SysfsNode::none) {
        named.answered_at = s.sysfs.path_of(named.node);
    } else {
        for (const std::string& left : left_by_dot_dot(directory, path)) {
            if (i2cdev::is_sysfs_folder(i2cdev::sysfs_node(s.sysfs.as_sys_path(left).c_str(), bus))) {
                named.answered_at = whole;
            }
        }
    }
    if (!named.answered_at.empty() && !bus_present(s)) named = Named{};
    return named;
}

// A descriptor of what the path names, at the lowest free number as an open gives.
void open_sysfs(const Supervision& s, const seccomp_notif& call, const Named& named, int flags) {
    // The attributes are read-only, as sysfs says of a write open of them; a folder, as any.
    const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    if (writing && (flags & O_PATH) == 0) {
        if (named.node == i2cdev::SysfsNode::none) pass_on(s, call);
        else answer(s, call, i2cdev::is_sysfs_folder(named.node) ? -EISDIR : -EACCES);
        return;
    }
    // Those that change what is opened or how; the rest are the descriptor's own.
    const int kept_flags = O_ACCMODE | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_PATH;
    const int own = ::open(named.answered_at.c_str(), (flags & kept_flags) | O_CLOEXEC);
    if (own < 0) {
        answer(s, call, -errno);
        return;
    }
    const long result = hand_over(s, call, own, -1, (flags & O_CLOEXEC) != 0);
    ::close(own);
    if (result < 0) answer(s, call, result);
}

void on_open(Supervision& s, const seccomp_notif& call, int dirfd, std::uint64_t path_address, int flags) {
    TracedTask task;
    const Named named = named_by(s, call, task, dirfd, path_address, true);
    if (named.device) open_device(s, call, task, flags);
    else if (!named.answered_at.empty()) open_sysfs(s, call, named, flags);
    else pass_on(s, call);
}

void on_openat2(Supervision& s, const seccomp_notif& call) {
    open_how how{};
    if (call.data.args[3] < sizeof how.flags ||
        !read_task_memory(static_cast<pid_t>(call.pid), call.data.args[2], &how.flags, sizeof how.flags)) {
        pass_on(s, call);
        return;
    }
    on_open(s, call, descriptor_argument(call.data.args[0]), call.data.args[1], static_cast<int>(how.flags));
}

// stat, lstat, newfstatat and statx, access, faccessat and faccessat2, readlink and readlinkat,
// getxattr, lgetxattr, listxattr and llistxattr (ls -l asks for a security label): of a sysfs
// node of the bus, the tree's answer, written into the task as the kernel would.
enum class Query { stat, statx, access, readlink, get_attribute, list_attributes };

// The kernel's limit on an attribute's value (XATTR_SIZE_MAX).
constexpr std::size_t max_attribute_size = 65536;

struct PathQuery {
    Query kind = Query::stat;
    int dirfd = AT_FDCWD;
    std::uint64_t path = 0;
    int flags = 0;             // AT_SYMLINK_NOFOLLOW and the like; *xattr: 1 for the l forms
    std::uint64_t out = 0;     // where the struct stat, struct statx, link or attribute goes
    std::uint64_t detail = 0;  // statx: the mask; access: the mode; readlink, *xattr: the room
    std::uint64_t name = 0;    // getxattr: the attribute's name
};

void on_query(Supervision& s, const seccomp_notif& call, const PathQuery& query) {
    TracedTask task;
    const Named named = named_by(s, call, task, query.dirfd, query.path, false);
    if (named.answered_at.empty()) {
        pass_on(s, call);
        return;
    }
    const std::string& tree = named.answered_at;
    long result = 0;
    struct stat status {};
    struct statx extended {};
    char link[PATH_MAX];
    std::vector<char> attributes;
    const void* data = nullptr;
    std::size_t size = 0;
    switch (query.kind) {
        case Query::stat:
            if (::fstatat(AT_FDCWD, tree.c_str(), &status, query.flags) != 0) result = -errno;
            data = &status;
            size = sizeof status;
            break;
        case Query::statx:
            if (::statx(AT_FDCWD, tree.c_str(), query.flags, static_cast<unsigned>(query.detail), &extended) != 0) {
                result = -errno;
            }
            data = &extended;
            size = sizeof extended;
            break;
        case Query::access:
            if (::syscall(nr_faccessat2, AT_FDCWD, tree.c_str(), static_cast<int>(query.detail), query.flags) != 0) {
                result = -errno;
            }
            break;
        case Query::readlink: {
            // The room is an int, as the kernel takes it.
            const int room = static_cast<int>(static_cast<std::uint32_t>(query.detail));
            if (room <= 0) {
                result = -EINVAL;
                break;
            }
            const ssize_t n = ::readlink(tree.c_str(), link, std::min(static_cast<std::size_t>(room), sizeof link));
            if (n < 0) {
                result = -errno;
                break;
            }
            result = n;
            data = link;
            size = static_cast<std::size_t>(n);
            break;
        }
        case Query::get_attribute:
        case Query::list_attributes: {
            const bool follow = query.flags == 0;
            attributes.resize(std::min(static_cast<std::size_t>(query.detail), max_attribute_size));
            std::string name;
            ssize_t n = -1;
            if (query.kind == Query::list_attributes) {
                n = follow ? ::listxattr(tree.c_str(), attributes.data(), attributes.size())
                           : ::llistxattr(tree.c_str(), attributes.data(), attributes.size());
            } else if (!read_task_string(static_cast<pid_t>(call.pid), query.name, XATTR_NAME_MAX + 1, name)) {
                errno = EFAULT;
            } else {
                n = follow ? ::getxattr(tree.c_str(), name.c_str(), attributes.data(), attributes.size())
                           : ::lgetxattr(tree.c_str(), name.c_str(), attributes.data(), attributes.size());
            }
            if (n < 0) {
                result = -errno;
                break;
            }
            result = n;
            data = attributes.data();
            size = attributes.empty() ? 0 : static_cast<std::size_t>(n);
            break;
        }
    }
    if (result >= 0 && size > 0) {
        const int memory = task.memory();
        if (memory < 0 || ::pwrite(memory, data, size, static_cast<off_t>(query.out)) != static_cast<ssize_t>(size)) {
            result = -EFAULT;
        }
    }
    answer(s, call, result);
}

// readv and writev on a device run each piece as a read or a write of its own, as the
// kernel does for a driver that has only read and write; a piece that comes short ends them.
long vector_io(DeviceFile& file, Supervision& s, std::uint64_t pieces_address, std::uint64_t count, bool reading) {
    if (count > IOV_MAX) return -EINVAL;
    iovec pieces[IOV_MAX];
    if (!i2cdev::copy_in(pieces, reinterpret_cast<const void*>(pieces_address), count * sizeof pieces[0])) {
        return -EFAULT;
    }
    long done = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        long n = reading ? i2cdev::device_read(file.device, pieces[i].iov_base, pieces[i].iov_len, *s.server)
                         : i2cdev::device_write(file.device, pieces[i].iov_base, pieces[i].iov_len, *s.server);
        if (n < 0) return done > 0 ? done : n;
        done += n;
        if (static_cast<std::size_t>(n) < pieces[i].iov_len) break;
    }
    return done;
}

// In the task's memory, through the server.
void serve_device_call(Supervision& s, const DeviceCall& device_call) {
    const seccomp_notif& call = device_call.call;
    const int memory = device_call.task->memory();
    if (memory < 0) {
        pass_on(s, call);
        return;
    }
    const auto& args = call.data.args;
    DeviceFile* file = device_call.file.get();
    // Given back before the answer: the program's next open checks the server again.
    std::unique_lock<std::mutex> link(s.link);
    i2cdev::copy_through(
        memory, [](void* task) { return static_cast<TracedTask*>(task)->memory_again(); }, device_call.task.get());
    long result = -ENOSYS;
    void* buffer = reinterpret_cast<void*>(args[1]);
    switch (call.data.nr) {
        case __NR_read:
        case __NR_pread64:  // the device has no position: the kernel ignores the offset too
            result = i2cdev::device_read(file->device, buffer, args[2], *s.server);
            break;
        case __NR_write:
        case __NR_pwrite64:
            result = i2cdev::device_write(file->device, buffer, args[2], *s.server);
            break;
        case __NR_readv:
        case __NR_preadv:
        case __NR_preadv2:
            result = vector_io(*file, s, args[1], args[2], true);
            break;
        case __NR_writev:
        case __NR_pwritev:
        case __NR_pwritev2:
            result = vector_io(*file, s, args[1], args[2], false);
            break;
        case __NR_ioctl:
            result = i2cdev::device_ioctl(file->device, static_cast<std::uint32_t>(args[1]), args[2], *s.server);
            break;
        default:
            break;
    }
    i2cdev::copy_through(-1);
    link.unlock();
    answer(s, call, result);
}

// The standby takes the watch for the rest of a slow transfer, and gives it back after it.
void serve_in_turn(Supervision& s, DeviceCall device_call) {
    serve_device_call(s, device_call);
    for (;;) {
        if (s.standby_watching) {
            s.standby->hand_back();
            s.standby_watching = false;
        }
        // Every call that came meanwhile, even when the one before it was quick.
        if (s.waiting_calls.empty()) return;
        DeviceCall next = std::move(s.waiting_calls.front());
        s.waiting_calls.pop_front();
        serve_device_call(s, next);
    }
}

// read, write, their positioned and vector forms, and ioctl: on a device file, served through
// the server; on any other, the kernel's.
void on_device_call(Supervision& s, const seccomp_notif& call, std::shared_ptr<TracedTask>& task) {
    std::shared_ptr<DeviceFile> file = device_at(s, call, task, descriptor_argument(call.data.args[0]));
    if (file == nullptr) {
        pass_on(s, call);
        return;
    }
    s.tasks.keep(task);
    if (s.standby_watching) s.waiting_calls.push_back(DeviceCall{call, std::move(file), task});
    else serve_in_turn(s, DeviceCall{call, std::move(file), task});
}

// dup, dup2, dup3, fcntl(F_DUPFD): a device's copy is made by the supervisor, at a number
// from first_device_fd up where the program chose none, so that its reads and writes still
// reach the supervisor. dup2 and dup3 onto a lower number are made as asked; there only ioctl
// is served.
void on_duplicate(Supervision& s, const seccomp_notif& call, std::shared_ptr<TracedTask>& kept) {
    const auto& args = call.data.args;
    const int old_fd = descriptor_argument(args[0]);
    std::shared_ptr<DeviceFile> file = device_at(s, call, kept, old_fd);
    const TracedTask& task = *kept;
    if (file == nullptr) {
        pass_on(s, call);
        return;
    }
    int number = -1;
    bool chosen_here = true;  // else the program chose the number
    bool close_on_exec = false;
    switch (call.data.nr) {
        case __NR_dup:
            number = task.free_descriptor(s.first_device_fd);
            break;
#ifdef __NR_dup2
        case __NR_dup2:
#endif
        case __NR_dup3:
            number = descriptor_argument(args[1]);
            chosen_here = false;
            if (call.data.nr == __NR_dup3) {
                // The same number twice or unknown flags: the kernel's EINVAL.
                if (number == old_fd || (args[2] & ~static_cast<std::uint64_t>(O_CLOEXEC)) != 0) number = -1;
                close_on_exec = (args[2] & O_CLOEXEC) != 0;
            } else if (number == old_fd) {
                number = -1;  // nothing to do: the kernel answers the number
            }
            break;
        default: {  // fcntl
            const std::uint64_t lowest = args[2];
            if (lowest > INT_MAX) break;
            number = task.free_descriptor(std::max(static_cast<int>(lowest), s.first_device_fd));
            close_on_exec = static_cast<std::uint32_t>(args[1]) == F_DUPFD_CLOEXEC;
            break;
        }
    }
    if (number < 0) {
        pass_on(s, call);
        return;
    }
    int copy = task.copy_descriptor(old_fd);
    FileId id;
    struct stat status {};
    if (copy >= 0 && ::fstat(copy, &status) == 0) id = FileId{status.st_dev, status.st_ino};
    if (copy < 0 || !(id == file->id) || !still_waiting(s, call)) {
        // Closed or replaced meanwhile: no longer the device.
        if (copy >= 0) ::close(copy);
        pass_on(s, call);
        return;
    }
    long result = hand_over(s, call, copy, number, close_on_exec);
    ::close(copy);
    if (result >= 0) return;
    if (chosen_here && (result == -EMFILE || result == -EBADF)) {
        refuse_for_limit(s, call, task);
    } else {
        answer(s, call, result);
    }
}

bool is_dup2(long nr) {
#ifdef __NR_dup2
    return nr == __NR_dup2;
#else
    (void)nr;
    return false;
#endif
}

// A program of another architecture would run with none of its opens served and every device
// out of reach, or reach a real adapter: it is ended at its first call, with one line.
void on_foreign_call(Supervision& s, const seccomp_notif& call) {
    TracedTask task;
    const pid_t process = task.open(static_cast<pid_t>(call.pid)) ? task.process() : -1;
    if (process > 0 && still_waiting(s, call)) {
        if (process != s.last_foreign) {
            say("process " + std::to_string(process) + " makes " + architecture_name(call.data) +
                " system calls, which exec does not serve: it is ended (only " + native_architecture_name() +
                " programs run under exec)");
            s.last_foreign = process;
        }
        ::kill(process, SIGKILL);
    }
    answer(s, call, -ENOSYS);
}

}  // namespace

void answer_call(Supervision& s, const seccomp_notif& call) {
    if (!native_call(call.data)) {
        on_foreign_call(s, call);
        return;
    }
    const auto& args = call.data.args;
    switch (call.data.nr) {
#ifdef __NR_open
        case __NR_open:
            on_open(s, call, AT_FDCWD, args[0], static_cast<int>(args[1]));
            return;
#endif
        case __NR_openat:
            on_open(s, call, descriptor_argument(args[0]), args[1], static_cast<int>(args[2]));
            return;
        case nr_openat2:
            on_openat2(s, call);
            return;
#ifdef __NR_stat
        case __NR_stat:
            on_query(s, call, {Query::stat, AT_FDCWD, args[0], 0, args[1], 0, 0});
            return;
        case __NR_lstat:
            on_query(s, call, {Query::stat, AT_FDCWD, args[0], AT_SYMLINK_NOFOLLOW, args[1], 0, 0});
            return;
#endif
        case __NR_newfstatat:
            on_query(s, call,
                     {Query::stat, descriptor_argument(args[0]), args[1], static_cast<int>(args[3]), args[2], 0, 0});
            return;
        case __NR_statx:
            on_query(s, call,
                     {Query::statx, descriptor_argument(args[0]), args[1], static_cast<int>(args[2]), args[4], args[3], 0});
            return;
#ifdef __NR_access
        case __NR_access:
            on_query(s, call, {Query::access, AT_FDCWD, args[0], 0, 0, args[1], 0});
            return;
#endif
        case __NR_faccessat:
            on_query(s, call, {Query::access, descriptor_argument(args[0]), args[1], 0, 0, args[2], 0});
            return;
        case nr_faccessat2:
            on_query(s, call,
                     {Query::access, descriptor_argument(args[0]), args[1], static_cast<int>(args[3]), 0, args[2], 0});
            return;
#ifdef __NR_readlink
        case __NR_readlink:
            on_query(s, call, {Query::readlink, AT_FDCWD, args[0], 0, args[1], args[2], 0});
            return;
#endif
        case __NR_readlinkat:
            on_query(s, call, {Query::readlink, descriptor_argument(args[0]), args[1], 0, args[2], args[3], 0});
            return;
        case __NR_getxattr:
        case __NR_lgetxattr:
            on_query(s, call,
                     {Query::get_attribute, AT_FDCWD, args[0], call.data.nr == __NR_lgetxattr, args[2], args[3], args[1]});
            return;
        case __NR_listxattr:
        case __NR_llistxattr:
            on_query(s, call,
                     {Query::list_attributes, AT_FDCWD, args[0], call.data.nr == __NR_llistxattr, args[1], args[2], 0});
            return;
        default:
            break;
    }
    bool kept = false;
    std::shared_ptr<TracedTask> task = s.tasks.find(static_cast<pid_t>(call.pid), kept);
    const bool duplicate = call.data.nr == __NR_dup || call.data.nr == __NR_dup3 || call.data.nr == __NR_fcntl ||
                           is_dup2(call.data.nr);
    // A kept task's device call needs no look at whether it still waits: device_at's look
    // through the task's own directory finds it gone if it is, and with calls kept no other
    // signal than a fatal one can take the call back.
    const bool looked_at_later = kept && s.calls_kept && !duplicate;
    if (task == nullptr || (!looked_at_later && !still_waiting(s, call))) {
        // The task is gone, or its call was taken back by a signal.
        pass_on(s, call);
        return;
    }
    if (duplicate) on_duplicate(s, call, task);
    else on_device_call(s, call, task);
}

}  // namespace exec
