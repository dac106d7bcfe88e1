#include "exec/sysfs_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace exec {

namespace {

// The attributes are read-only, as sysfs makes them.
constexpr mode_t attribute_mode = 0444;
constexpr mode_t folder_mode = 0755;

constexpr const char* folder_prefix = "mcp23016-bench-sysfs-";

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// The folders that supervisors ended by SIGKILL left behind: each is named after its
// supervisor's process, and is removed once that is gone. Only the user's own.
void remove_left_behind(const std::string& temporary) {
    DIR* folder = ::opendir(temporary.c_str());
    if (folder == nullptr) return;
    const std::size_t prefix = std::strlen(folder_prefix);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix, folder_prefix) != 0) continue;
        char* end = nullptr;
        const long owner = std::strtol(name.c_str() + prefix, &end, 10);
        if (owner <= 0 || *end != '-') continue;
        const std::string path = temporary + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) continue;
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        ::nftw(path.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    }
    ::closedir(folder);
}

}  // namespace

SysfsTree::~SysfsTree() { remove(); }

bool SysfsTree::make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), folder_mode) != 0) return false;
    made_.push_back(path);
    return true;
}

bool SysfsTree::make_link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) return false;
    made_.push_back(path);
    return true;
}

bool SysfsTree::make_file(const std::string& path, i2cdev::SysfsNode node) {
    char text[128];
    std::size_t length = 0;
    if (!i2cdev::sysfs_text(node, bus_.c_str(), text, sizeof text, length)) return (errno = EINVAL, false);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, attribute_mode);
    if (fd < 0) return false;
    made_.push_back(path);
    const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    ::close(fd);
    return written;
}

void SysfsTree::remove() {
    for (auto path = made_.rbegin(); path != made_.rend(); ++path) {
        if (::unlink(path->c_str()) != 0) ::rmdir(path->c_str());
    }
    made_.clear();
    if (!root_.empty()) ::rmdir(root_.c_str());
    root_.clear();
}

// root/class/i2c-dev          the class folder: i2c-N and links to the real entries
// root/class/i2c-dev/i2c-N     dev, name, uevent, and device/ with name
// The bus's entries are folders where the kernel's are links into /sys/devices: a program that
// resolves links (realpath) then stays on the paths that are served.
bool SysfsTree::build(const std::string& bus, std::string& reason, const std::string& real_folder) {
    bus_ = bus;
    const char* variable = std::getenv("TMPDIR");
    const std::string temporary = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
    remove_left_behind(temporary);
    std::string pattern = temporary + "/" + folder_prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        reason = "cannot make the folder of the bus's sysfs entries (" + pattern + "): " + std::strerror(errno);
        return false;
    }
    // As the program's descriptors of it name it, with any link in TMPDIR resolved.
    char resolved[PATH_MAX];
    root_ = ::realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
    const std::string entry = "i2c-" + bus;
    const std::string class_folder = root_ + "/class/i2c-dev";
    const std::string bus_folder = class_folder + "/" + entry;
    bool made = make_folder(root_ + "/class") && make_folder(class_folder) && make_folder(bus_folder) &&
                make_file(bus_folder + "/dev", i2cdev::SysfsNode::dev) &&
                make_file(bus_folder + "/name", i2cdev::SysfsNode::name) &&
                make_file(bus_folder + "/uevent", i2cdev::SysfsNode::uevent) && make_folder(bus_folder + "/device") &&
                make_file(bus_folder + "/device/name", i2cdev::SysfsNode::name);
    // The real adapters, as they are when the program starts; the presented bus's number
    // takes the place of a real one of that number, as under the preload library.
    if (DIR* real = made ? ::opendir(real_folder.c_str()) : nullptr) {
        while (const dirent* found = ::readdir(real)) {
            const std::string name = found->d_name;
            if (name == "." || name == ".." || name == entry) continue;
            made = made && make_link(real_folder + "/" + name, class_folder + "/" + name);
        }
        ::closedir(real);
    }
    if (!made) {
        reason = "cannot make the bus's sysfs entries in " + root_ + ": " + std::strerror(errno);
        remove();
        return false;
    }
    bus_folder_ = class_folder + "/" + entry;
    return true;
}

std::string SysfsTree::path_of(i2cdev::SysfsNode node) const {
    if (root_.empty()) return std::string();
    switch (node) {
        case i2cdev::SysfsNode::class_folder:
            return root_ + "/class/i2c-dev";
        case i2cdev::SysfsNode::bus_folder:
            return bus_folder_;
        case i2cdev::SysfsNode::device_folder:
            return bus_folder_ + "/device";
        case i2cdev::SysfsNode::name:
            return bus_folder_ + "/name";
        case i2cdev::SysfsNode::dev:
            return bus_folder_ + "/dev";
        case i2cdev::SysfsNode::uevent:
            return bus_folder_ + "/uevent";
        case i2cdev::SysfsNode::none:
            break;
    }
    return std::string();
}

std::string SysfsTree::as_sys_path(const std::string& path) const {
    if (root_.empty() || path.compare(0, root_.size(), root_) != 0) return path;
    if (path.size() > root_.size() && path[root_.size()] != '/') return path;
    return "/sys" + path.substr(root_.size());
}

}  // namespace exec
