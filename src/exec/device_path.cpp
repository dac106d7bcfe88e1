#include "exec/device_path.h"

#include <vector>

namespace exec {

namespace {

std::string last_component(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return std::string();
    std::size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string whole;
    for (const std::string& part : parts) whole += "/" + part;
    return whole.empty() ? "/" : whole;
}

// The components of an absolute path with "." and ".." applied; ".." at the root stays there.
// left, when given, gets each folder that a ".." steps out of.
std::vector<std::string> components(const std::string& path, std::vector<std::string>* left = nullptr) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (left != nullptr) left->push_back(joined(parts));
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    return parts;
}

}  // namespace

bool may_name_device(const std::string& path, const std::string& device) {
    return !path.empty() && last_component(path) == last_component(device);
}

bool names_device(const std::string& directory, const std::string& path, const std::string& device) {
    if (!may_name_device(path, device)) return false;
    // A path that ends in a slash names a directory, which the device is not.
    if (path.back() == '/') return false;
    const std::string whole = path.front() == '/' ? path : directory + "/" + path;
    return components(whole) == components(device);
}

bool may_name_sysfs(const std::string& path, const std::string& bus) {
    const std::string last = last_component(path);
    // Every node's path ends in one of these, or in a "." or ".." that resolving may undo.
    const std::string names[] = {"i2c-dev", "i2c-" + bus, "device", "name", "dev", "uevent", ".", ".."};
    for (const std::string& name : names) {
        if (last == name) return true;
    }
    return false;
}

namespace {

std::string absolute(const std::string& directory, const std::string& path) {
    return !path.empty() && path.front() == '/' ? path : directory + "/" + path;
}

}  // namespace

std::string whole_path(const std::string& directory, const std::string& path) {
    std::string whole = joined(components(absolute(directory, path)));
    if (whole != "/" && !path.empty() && path.back() == '/') whole += "/";
    return whole;
}

std::vector<std::string> left_by_dot_dot(const std::string& directory, const std::string& path) {
    std::vector<std::string> left;
    components(absolute(directory, path), &left);
    return left;
}

}  // namespace exec
