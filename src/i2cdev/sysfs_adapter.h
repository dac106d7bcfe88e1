#pragma once

// What sysfs shows of the presented bus as a kernel shows an i2c-dev adapter: the class
// folder /sys/class/i2c-dev lists i2c-N, whose name (and device/name) is the adapter's name,
// as i2cdetect -l and programs that look a bus up by its adapter's name read them. Pure
// lookups of paths and texts, with no system call: the preload library serves them through
// the C library's directory and open functions; anything that can hand a program a folder's
// entries and a file's bytes can serve them the same way.

#include <cstddef>

namespace i2cdev {

// The adapter's name, as /sys/class/i2c-dev/i2c-N/name reads (without its newline).
constexpr const char* sysfs_adapter_name = "mcp23016-bench served bus";
constexpr const char* sysfs_class_folder = "/sys/class/i2c-dev";

enum class SysfsNode {
    none,          // not a path of the presented bus
    class_folder,  // /sys/class/i2c-dev: the presented bus among the real ones, if any
    bus_folder,    // /sys/class/i2c-dev/i2c-N
    device_folder, // /sys/class/i2c-dev/i2c-N/device: the adapter
    name,          // i2c-N/name and i2c-N/device/name
    dev,           // i2c-N/dev: the device number, 89:N
    uevent,        // i2c-N/uevent
};

constexpr bool is_sysfs_folder(SysfsNode node) {
    return node == SysfsNode::class_folder || node == SysfsNode::bus_folder || node == SysfsNode::device_folder;
}

// What path names for bus (its number as text, such as "1"); none for any other path. The
// path is absolute; repeated and trailing slashes are taken as one.
SysfsNode sysfs_node(const char* path, const char* bus);

// The bytes a read of a file node gives; false when they do not fit in size (with the
// terminating zero) or the node is not a file.
bool sysfs_text(SysfsNode node, const char* bus, char* out, std::size_t size, std::size_t& length);

struct SysfsEntry {
    char name[24] = {};
    unsigned char type = 0;  // DT_DIR, DT_LNK or DT_REG, as sysfs gives them
};

// The entries of a folder node, "." and ".." left out: as many as fit in out.
std::size_t sysfs_entries(SysfsNode node, const char* bus, SysfsEntry* out, std::size_t max);
constexpr std::size_t max_sysfs_entries = 4;

}  // namespace i2cdev
