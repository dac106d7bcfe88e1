#pragma once

// The presented bus's sysfs nodes (i2cdev/sysfs_adapter.h) as a private folder tree that the
// supervisor builds once under TMPDIR and removes when it ends (or the next one does, when
// SIGKILL ended it): the program's opens of those
// paths get descriptors of the tree's folders and files, and its stat, access and readlink
// of them the tree's answers. The class folder holds the bus's entry beside links to the
// real /sys/class/i2c-dev's entries, so that the program lists them all, as the kernel's.

#include <string>
#include <vector>

#include "i2cdev/sysfs_adapter.h"

namespace exec {

class SysfsTree {
public:
    SysfsTree() = default;
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;
    ~SysfsTree();

    // Builds the tree for bus (its number as text), with links to the entries of the real
    // class folder; false with the reason for the user.
    bool build(const std::string& bus, std::string& reason,
               const std::string& real_folder = i2cdev::sysfs_class_folder);
    const std::string& bus() const { return bus_; }
    // The tree's path for a node, empty for none (or no tree).
    std::string path_of(i2cdev::SysfsNode node) const;
    // The path in /sys that a path in the tree stands for (the tree's root is /sys), so that
    // a path taken from a descriptor of the tree's is checked as the one the program opened
    // was; any other path as it is.
    std::string as_sys_path(const std::string& path) const;

private:
    bool make_folder(const std::string& path);
    bool make_link(const std::string& target, const std::string& path);
    bool make_file(const std::string& path, i2cdev::SysfsNode node);
    void remove();

    std::string bus_;
    std::string root_;
    std::string bus_folder_;  // the class folder's entry i2c-N
    // What was made, in order: removed last first.
    std::vector<std::string> made_;
};

}  // namespace exec
