#pragma once

// Whether a path that a program opens names the presented device, such as /dev/i2c-1.

#include <string>

namespace exec {

// Whether path's last component is the device's: a quick test before anything is resolved.
bool may_name_device(const std::string& path, const std::string& device);

// Whether path, taken from directory (an absolute path) when it is relative, names device.
// "." and ".." and repeated slashes are resolved as the kernel resolves them; symbolic links
// are not followed.
bool names_device(const std::string& directory, const std::string& path, const std::string& device);

}  // namespace exec
