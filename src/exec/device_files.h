#pragma once

// The device files that the supervisor has handed to the program. Each is one end of a
// socket pair: the program holds the other end, as many times as it duplicates it or forks,
// and the supervisor learns that the last copy closed when its own end hangs up. The
// program's end is the file's identity; what i2c-dev keeps per open file (the address set by
// I2C_SLAVE) is kept here, shared by every copy, as on a kernel.

#include <cstddef>
#include <memory>
#include <vector>

#include "exec/traced_task.h"
#include "i2cdev/i2c_device.h"

namespace exec {

struct DeviceFile {
    FileId id;
    int own_end = -1;  // the supervisor's end; hangs up when the program's last copy closes
    i2cdev::Device device;
};

class DeviceFiles {
public:
    DeviceFiles() = default;
    DeviceFiles(const DeviceFiles&) = delete;
    DeviceFiles& operator=(const DeviceFiles&) = delete;
    ~DeviceFiles();

    // A new device file; answers the program's end, for the supervisor to hand over and then
    // close, or -1 with errno set.
    int create();
    // The file with that identity, or none. A call being served keeps its file even when the
    // file is forgotten meanwhile.
    std::shared_ptr<DeviceFile> find(const FileId& id);
    // Forgets the file made last (its handing over failed).
    void forget_last();
    // Forgets the file at index (its program end closed).
    void forget(std::size_t index);
    // Reads and drops what a copy of the file below the supervisor's range wrote (its writes
    // reach the socket itself): they go nowhere, and the writer never waits for a reader.
    void discard_written(std::size_t index);

    std::vector<std::shared_ptr<DeviceFile>> files;
};

}  // namespace exec
