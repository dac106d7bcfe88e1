#pragma once

// What each system call that the filter hands over becomes: a call on a device file is
// served through the i2c-dev emulation and the server; an open, stat, access or readlink of
// one of the bus's sysfs paths is answered from the supervisor's tree of them; any other is
// passed back to the kernel to run as it would have.

#include <linux/seccomp.h>

#include <mutex>
#include <string>

#include "exec/device_files.h"
#include "exec/server_link.h"
#include "exec/sysfs_tree.h"
#include "exec/traced_task.h"
#include "exec/transfer_worker.h"

namespace exec {

struct Supervision {
    int listener = -1;
    ServerLink* server = nullptr;
    DeviceFiles devices;
    std::string device_path;  // such as /dev/i2c-1
    SysfsTree sysfs;          // the bus's sysfs nodes; none built, none shown
    int first_device_fd = 0;
    pid_t last_foreign = 0;  // the process last ended for another architecture's calls
    TaskTable tasks;
    // Held by the worker while it serves a call on a device: the server and the devices'
    // state are its while it does.
    std::mutex link;
    TransferWorker* worker = nullptr;
};

// Answers the stopped call, one way or the other; a call on a device file goes to the
// worker, which serves it with serve_device_call.
void answer_call(Supervision& supervision, const seccomp_notif& call);
void serve_device_call(Supervision& supervision, const DeviceCall& call);

}  // namespace exec
