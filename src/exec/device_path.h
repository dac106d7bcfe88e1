#pragma once

// Whether a path that a program opens names the presented device, such as /dev/i2c-1, or
// one of its sysfs nodes.

#include <string>
#include <vector>

namespace exec {

// Whether path's last component is the device's: a quick test before anything is resolved.
bool may_name_device(const std::string& path, const std::string& device);

// Whether path, taken from directory (an absolute path) when it is relative, names device.
// "." and ".." and repeated slashes are resolved as the kernel resolves them; symbolic links
// are not followed.
bool names_device(const std::string& directory, const std::string& path, const std::string& device);

// Whether path may name one of the bus's sysfs nodes (i2cdev/sysfs_adapter.h): a quick test
// of its last component before anything is resolved.
bool may_name_sysfs(const std::string& path, const std::string& bus);

// path, taken from directory when it is relative, as one absolute path with "." and ".."
// and repeated slashes resolved as names_device does; a trailing slash is kept.
std::string whole_path(const std::string& directory, const std::string& path);

// The folders, as absolute paths, that the ".." components of path step out of on the way
// to whole_path's answer.
std::vector<std::string> left_by_dot_dot(const std::string& directory, const std::string& path);

}  // namespace exec
