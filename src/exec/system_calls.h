#pragma once

// What each system call that the filter hands over becomes: a call on a device file is
// served through the i2c-dev emulation and the server; an open, stat, access or readlink of
// one of the bus's sysfs paths is answered from the supervisor's tree of them; any other is
// passed back to the kernel to run as it would have.

#include <linux/seccomp.h>

#include <deque>
#include <mutex>
#include <string>

#include "exec/device_files.h"
#include "exec/server_link.h"
#include "exec/sysfs_tree.h"
#include "exec/traced_task.h"
#include "exec/standby_watch.h"

namespace exec {

struct Supervision {
    int listener = -1;
    bool calls_kept = false;  // a signal does not take back a call the supervisor has taken
    ServerLink* server = nullptr;
    DeviceFiles devices;
    std::string device_path;  // such as /dev/i2c-1
    SysfsTree sysfs;          // the bus's sysfs nodes; none built, none shown
    int first_device_fd = 0;
    pid_t last_foreign = 0;  // the process last ended for another architecture's calls
    TaskTable tasks;
    // Held while a call on a device is served: the server and the devices' state are its
    // thread's while it is.
    std::mutex link;
    StandbyWatch* standby = nullptr;
    // While the standby watches, the calls on devices that come wait here, to be served after
    // the slow one in the order they came.
    bool standby_watching = false;
    std::deque<DeviceCall> waiting_calls;
};

// Answers the stopped call, one way or the other; a call on a device file is served at once,
// or after the slow one on its way.
void answer_call(Supervision& supervision, const seccomp_notif& call);

}  // namespace exec
