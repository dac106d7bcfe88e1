/*
 * Answers, from a path and a bus number given as text, what a program finds for that bus under
 * /sys/class/i2c-dev, and keeps no state between calls. sysfs_node turns the path into a node,
 * which a caller then hands to sysfs_text for a file's bytes or to sysfs_entries for a folder's
 * entries. Each of the three checks the bus text for itself, so none relies on an earlier call
 * having done so.
 */
#include "i2cdev/sysfs_adapter.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>

namespace i2cdev {

namespace {

// i2c-dev's character devices have major number 89, the minor being the bus number.
constexpr int i2c_major = 89;

// The next component of path from *at, slashes skipped; its length, 0 at the end.
std::size_t component(const char* path, std::size_t& at) {
    while (path[at] == '/') ++at;
    // at now stands on the component's first character, not past it: the caller adds the returned
    // length before asking for the next one.
    std::size_t end = at;
    while (path[end] != '\0' && path[end] != '/') ++end;
    return end - at;
}

// Comparing lengths first keeps "dev" from matching "device", and lets the component be followed
// by more path.
bool is(const char* path, std::size_t at, std::size_t length, const char* word) {
    return std::strlen(word) == length && std::strncmp(path + at, word, length) == 0;
}

bool is_bus_number(const char* bus) {
    // With eight digits at most, "i2c-" and the number take 12 characters and the zero, so the
    // 24-byte names built from them are never cut.
    if (bus == nullptr || bus[0] == '\0' || std::strlen(bus) > 8) return false;
    for (const char* c = bus; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

void add(SysfsEntry* out, std::size_t max, std::size_t& count, const char* name, unsigned char type) {
    if (count >= max) return;
    std::snprintf(out[count].name, sizeof out[count].name, "%s", name);
    out[count].type = type;
    ++count;
}

}  // namespace

SysfsNode sysfs_node(const char* path, const char* bus) {
    if (path == nullptr || path[0] != '/' || !is_bus_number(bus)) return SysfsNode::none;
    char bus_folder[24];
    std::snprintf(bus_folder, sizeof bus_folder, "i2c-%s", bus);
    // sys, class, i2c-dev, i2c-N, then the adapter's files.
    const char* const prefix[] = {"sys", "class", "i2c-dev"};
    std::size_t at = 0;
    for (const char* word : prefix) {
        std::size_t length = component(path, at);
        // A path that ends early, such as /sys/class, gives length 0 here, which matches no word.
        if (!is(path, at, length, word)) return SysfsNode::none;
        at += length;
    }
    std::size_t length = component(path, at);
    if (length == 0) return SysfsNode::class_folder;
    if (!is(path, at, length, bus_folder)) return SysfsNode::none;
    at += length;
    length = component(path, at);
    if (length == 0) return SysfsNode::bus_folder;
    SysfsNode node = SysfsNode::none;
    if (is(path, at, length, "name")) node = SysfsNode::name;
    else if (is(path, at, length, "dev")) node = SysfsNode::dev;
    else if (is(path, at, length, "uevent")) node = SysfsNode::uevent;
    else if (is(path, at, length, "device")) node = SysfsNode::device_folder;
    else return SysfsNode::none;
    at += length;
    length = component(path, at);
    if (length == 0) return node;
    // Only device has anything below it: i2c-1/device/name gives the same node as i2c-1/name,
    // while i2c-1/dev/name is none.
    if (node != SysfsNode::device_folder || !is(path, at, length, "name")) return SysfsNode::none;
    at += length;
    return component(path, at) == 0 ? SysfsNode::name : SysfsNode::none;
}

bool sysfs_text(SysfsNode node, const char* bus, char* out, std::size_t size, std::size_t& length) {
    if (!is_bus_number(bus)) return false;
    int n = 0;
    switch (node) {
        case SysfsNode::name:
            n = std::snprintf(out, size, "%s\n", sysfs_adapter_name);
            break;
        case SysfsNode::dev:
            n = std::snprintf(out, size, "%d:%s\n", i2c_major, bus);
            break;
        case SysfsNode::uevent:
            n = std::snprintf(out, size, "MAJOR=%d\nMINOR=%s\nDEVNAME=i2c-%s\n", i2c_major, bus, bus);
            break;
        default:
            return false;
    }
    // snprintf returns the length it needed without the zero, so n equal to size already means a
    // lost character: "89:1\n" is 5 bytes and needs a size of 6. On failure length is left as it
    // was, though out may hold the cut text.
    if (n < 0 || static_cast<std::size_t>(n) >= size) return false;
    length = static_cast<std::size_t>(n);
    return true;
}

std::size_t sysfs_entries(SysfsNode node, const char* bus, SysfsEntry* out, std::size_t max) {
    std::size_t count = 0;
    if (!is_bus_number(bus)) return 0;
    switch (node) {
        case SysfsNode::class_folder: {
            char name[24];
            std::snprintf(name, sizeof name, "i2c-%s", bus);
            // A class folder's entries are links to the devices.
            add(out, max, count, name, DT_LNK);
            break;
        }
        case SysfsNode::bus_folder:
            add(out, max, count, "dev", DT_REG);
            add(out, max, count, "device", DT_LNK);
            add(out, max, count, "name", DT_REG);
            add(out, max, count, "uevent", DT_REG);
            break;
        case SysfsNode::device_folder:
            add(out, max, count, "name", DT_REG);
            break;
        default:
            break;
    }
    return count;
}

}  // namespace i2cdev
