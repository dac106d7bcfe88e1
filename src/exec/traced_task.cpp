/*
 * Looks at a task go through the /proc directory that open leaves in directory_, so the kernel
 * decides whether that task still answers, not a remembered number. open must succeed before the
 * other looks; the memory file follows on the first call of memory. TaskTable shares its tasks by
 * pointer, so one dropped from the table stays open for whoever still holds it. find and reopen do
 * not store what they open: the caller hands it to keep.
 */
#include "exec/traced_task.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace exec {

namespace {

std::string fd_entry(int fd) { return "fd/" + std::to_string(fd); }

// The task's thread group, whose process a pidfd names.
pid_t thread_group(int directory) {
    int fd = ::openat(directory, "status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    // The newline ties the match to the start of a line; line + 6 skips it and "Tgid:", and strtol
    // passes over the tab after them.
    const char* line = std::strstr(text, "\nTgid:");
    return line != nullptr ? static_cast<pid_t>(std::strtol(line + 6, nullptr, 10)) : -1;
}

}  // namespace

TracedTask::~TracedTask() {
    if (memory_ >= 0) ::close(memory_);
    if (directory_ >= 0) ::close(directory_);
}

bool TracedTask::open(pid_t tid) {
    tid_ = tid;
    const std::string path = "/proc/" + std::to_string(tid);
    directory_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return directory_ >= 0;
}

pid_t TracedTask::process() const { return thread_group(directory_); }

bool TracedTask::identity(int fd, FileId& id) const {
    if (fd < 0) return false;
    struct stat status {};
    // Flags 0 follow the fd/N link, so the identity is that of the file behind the descriptor, not
    // of the link.
    if (::fstatat(directory_, fd_entry(fd).c_str(), &status, 0) != 0) return false;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    return true;
}

int TracedTask::memory() {
    if (memory_ < 0) memory_ = ::openat(directory_, "mem", O_RDWR | O_CLOEXEC);
    return memory_;
}

int TracedTask::memory_again() {
    if (memory_ >= 0) ::close(memory_);
    // memory opens a file only while memory_ is -1.
    memory_ = -1;
    return memory();
}

bool TracedTask::alive() const { return ::faccessat(directory_, "stat", F_OK, 0) == 0; }

bool TracedTask::directory(int dirfd, std::string& out) const {
    const std::string entry = dirfd == AT_FDCWD ? std::string("cwd") : fd_entry(dirfd);
    // AT_FDCWD is itself negative, so it is exempted here.
    if (dirfd != AT_FDCWD && dirfd < 0) return false;
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(directory_, entry.c_str(), target, sizeof target);
    // readlinkat cuts silently, so a full buffer is refused as possibly cut; a target such as
    // socket:[123] is no path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || target[0] != '/') return false;
    out.assign(target, static_cast<std::size_t>(n));
    return true;
}

int TracedTask::free_descriptor(int from) const {
    int fd = ::openat(directory_, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // On success the listing owns fd, and closedir closes it.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return -1;
    }
    std::vector<int> used;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        long number = std::strtol(entry->d_name, nullptr, 10);
        if (number >= from && number <= INT_MAX) used.push_back(static_cast<int>(number));
    }
    ::closedir(listing);
    // The walk needs ascending numbers to stop at the first gap: from 10, with 10, 11 and 13 in
    // use, free ends at 12.
    std::sort(used.begin(), used.end());
    int free = from;
    for (int number : used) {
        if (number != free) break;
        ++free;
    }
    return free;
}

std::uint64_t TracedTask::descriptor_limit() const {
    rlimit limit{};
    if (::prlimit(tid_, RLIMIT_NOFILE, nullptr, &limit) != 0) return 0;
    return limit.rlim_cur;
}

int TracedTask::copy_descriptor(int fd) const {
    // pidfd_open without flags wants a process, not just any thread of it, so the thread group is
    // looked up first.
    const pid_t group = thread_group(directory_);
    if (group <= 0) return -1;
    int process = static_cast<int>(::syscall(SYS_pidfd_open, group, 0));
    if (process < 0) return -1;
    int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, process, fd, 0));
    ::close(process);
    return copy;
}

std::shared_ptr<TracedTask> TaskTable::find(pid_t tid, bool& kept) {
    auto found = tasks_.find(tid);
    kept = found != tasks_.end();
    if (kept) return found->second;
    return reopen(tid);
}

std::shared_ptr<TracedTask> TaskTable::reopen(pid_t tid) {
    // Erased first, so that a stale task is gone even when the new one cannot be opened.
    tasks_.erase(tid);
    auto task = std::make_shared<TracedTask>();
    if (!task->open(tid)) return nullptr;
    return task;
}

void TaskTable::keep(const std::shared_ptr<TracedTask>& task) {
    auto kept = tasks_.find(task->tid());
    if (kept != tasks_.end() && kept->second == task) return;
    if (tasks_.size() >= sweep_at_) forget_ended();
    tasks_[task->tid()] = task;
}

// With 20 tasks still alive the next sweep waits for 40; with 5 it is back at 16.
void TaskTable::forget_ended() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->second->alive()) ++it;
        else it = tasks_.erase(it);
    }
    // Many that live: the next look once as many more have come.
    sweep_at_ = std::max(tasks_kept, 2 * tasks_.size());
}

bool read_task_memory(pid_t tid, std::uint64_t address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(tid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool read_task_string(pid_t tid, std::uint64_t address, std::size_t max, std::string& out) {
    out.clear();
    // A piece at a time, never across a page's end: the page after the string may be unmapped.
    constexpr std::uint64_t page = 4096;
    char piece[page];
    while (out.size() < max) {
        // From address 0x1FF0 the first piece is 16 bytes; the later ones start on a page boundary
        // and take 4096.
        const std::size_t room = static_cast<std::size_t>(page - address % page);
        if (!read_task_memory(tid, address, piece, room)) return false;
        const char* end = static_cast<const char*>(std::memchr(piece, '\0', room));
        if (end != nullptr) {
            out.append(piece, static_cast<std::size_t>(end - piece));
            // The last piece may run past max, so the length is checked here; the NUL counts
            // towards max.
            return out.size() < max;
        }
        out.append(piece, room);
        address += room;
    }
    return false;
}

}  // namespace exec
