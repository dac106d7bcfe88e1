#pragma once

// The supervisor's second thread. The first serves each call on a device file itself, a
// transfer with the server that nearly always comes back at once; one whose reply is slow
// (a stopped server, a long transfer at the wall clock) hands the watch over to this thread,
// which then answers the program's other calls and passes on signals as the first would,
// until the transfer is over and the first takes the watch back.

#include <linux/seccomp.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "exec/device_files.h"
#include "exec/traced_task.h"

namespace exec {

// A call on a device file, with what it needs while it is served.
struct DeviceCall {
    seccomp_notif call{};
    std::shared_ptr<DeviceFile> file;
    std::shared_ptr<TracedTask> task;
};

class StandbyWatch {
public:
    // watch_once: one round of the supervisor's loop on this thread, which returns early once
    // the descriptor it is given is readable.
    explicit StandbyWatch(std::function<void(int wake_fd)> watch_once);
    StandbyWatch(const StandbyWatch&) = delete;
    StandbyWatch& operator=(const StandbyWatch&) = delete;
    ~StandbyWatch();

    // From the first thread, in a slow transfer: this thread watches from now on.
    void take_over();
    // From the first thread, once the transfer is over: returns when this thread has ended
    // its round and rests; at once when it never took over.
    void hand_back();

private:
    void run();

    std::function<void(int)> watch_once_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;
    bool resting_ = true;
    bool stopping_ = false;
    int wake_fd_ = -1;
    std::thread thread_;
};

}  // namespace exec
