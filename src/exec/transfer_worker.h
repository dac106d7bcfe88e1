#pragma once

// The supervisor's second thread: it serves the calls on device files (each a transfer with
// the server, which may take up to the reply limit) one at a time in the order they came,
// and answers them, so that the supervisor's loop answers every other call of the program at
// once, whatever transfer is on its way.

#include <linux/seccomp.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "exec/device_files.h"
#include "exec/traced_task.h"

namespace exec {

struct DeviceCall {
    seccomp_notif call{};
    std::shared_ptr<DeviceFile> file;
    std::shared_ptr<TracedTask> task;
};

class TransferWorker {
public:
    // serve: runs and answers one call, on the worker's thread.
    explicit TransferWorker(std::function<void(const DeviceCall&)> serve);
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;
    // Waits for the call being served, if any; those still queued are dropped (their tasks
    // have ended).
    ~TransferWorker();

    void post(DeviceCall call);

private:
    void run();

    std::function<void(const DeviceCall&)> serve_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<DeviceCall> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace exec
