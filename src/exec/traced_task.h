#pragma once

// One task of the program that stopped in a system call for the supervisor, reached through
// its /proc directory: every look through it (its descriptors, its memory) is at that very
// task even if it ends and its number is given to another, whose looks then fail. The
// supervisor keeps a task's directory and memory file open while the task lives.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace exec {

// What a descriptor refers to: two descriptors with one identity are one open file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

class TracedTask {
public:
    TracedTask() = default;
    TracedTask(const TracedTask&) = delete;
    TracedTask& operator=(const TracedTask&) = delete;
    ~TracedTask();

    // Opens /proc/TID; false when the task is gone.
    bool open(pid_t tid);
    pid_t tid() const { return tid_; }
    // The task's process (its thread group), or -1 when it is gone.
    pid_t process() const;

    // The identity of the task's descriptor fd; false when it has no such descriptor.
    bool identity(int fd, FileId& id) const;
    // The task's memory file (/proc/TID/mem), opened on first use; -1 when it cannot be.
    int memory();
    // The memory file opened anew, for when one kept no longer reads: after an exec it is the
    // old program's, and reads and writes through it fail, never reaching other memory.
    int memory_again();
    // Whether the task still lives.
    bool alive() const;
    // The directory that a path relative to dirfd starts from (AT_FDCWD: the working
    // directory); false when there is none.
    bool directory(int dirfd, std::string& out) const;
    // The lowest descriptor number from `from` up that the task does not use, or -1.
    int free_descriptor(int from) const;
    // The task's limit on descriptor numbers (RLIMIT_NOFILE).
    std::uint64_t descriptor_limit() const;
    // A descriptor of the supervisor's own for the task's descriptor fd (pidfd_getfd), or -1.
    int copy_descriptor(int fd) const;

private:
    pid_t tid_ = 0;
    int directory_ = -1;
    int memory_ = -1;
};

// The tasks that made calls on device files, each kept open while it lives: each of their
// calls is at most a look through the directory and a probe of the memory file.
class TaskTable {
public:
    // The task of that number, as kept or newly opened (not kept); none when it is gone. One
    // kept may be an ended task that had the number before: a look through it fails, and
    // reopen gives the task that has the number now.
    std::shared_ptr<TracedTask> find(pid_t tid, bool& kept);
    std::shared_ptr<TracedTask> reopen(pid_t tid);
    // Keeps the task, forgetting any kept under its number.
    void keep(const std::shared_ptr<TracedTask>& task);

private:
    // Forgets the tasks that have ended, once there are many.
    void forget_ended();

    // Past this many tasks kept, the ended ones are forgotten.
    static constexpr std::size_t tasks_kept = 16;
    std::unordered_map<pid_t, std::shared_ptr<TracedTask>> tasks_;
    std::size_t sweep_at_ = tasks_kept;
};

// Reads of a task's memory by its number alone, cheaper than opening its memory file: for the
// calls that are nearly never the device's (every open), whose caller checks with
// SECCOMP_IOCTL_NOTIF_ID_VALID afterwards that the number was still the task's.
bool read_task_memory(pid_t tid, std::uint64_t address, void* out, std::size_t size);
// A NUL-terminated string, at most max bytes; false when the memory is not there or no NUL
// comes in time.
bool read_task_string(pid_t tid, std::uint64_t address, std::size_t max, std::string& out);

}  // namespace exec
