/*
 * Checks, with literal inputs, how a presented I2C bus is shown as a sysfs tree. sysfs_node turns
 * a path and a bus number, given as text, into a SysfsNode; sysfs_text and sysfs_entries then take
 * such a node and give a file's contents or a folder's children. The tests share no state, so they
 * can run in any order.
 */
#include "i2cdev/sysfs_adapter.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using i2cdev::SysfsNode;

struct PathCase {
    const char* path;
    const char* bus;
    SysfsNode node;
};

TEST(SysfsAdapter, PathsOfThePresentedBusAndNoOthers) {
    // Doubled and trailing slashes make no difference, but each name must match whole: i2c-12 is
    // not bus 1, and i2c-devx is not i2c-dev. In the i2c-x row the bus is x as well, so comparing
    // the two texts is not enough to refuse it.
    const PathCase cases[] = {
        {"/sys/class/i2c-dev", "1", SysfsNode::class_folder},
        {"/sys/class/i2c-dev/", "1", SysfsNode::class_folder},
        {"//sys//class/i2c-dev//", "1", SysfsNode::class_folder},
        {"/sys/class/i2c-dev/i2c-1", "1", SysfsNode::bus_folder},
        {"/sys/class/i2c-dev/i2c-1/name", "1", SysfsNode::name},
        {"/sys/class/i2c-dev/i2c-1/device/name", "1", SysfsNode::name},
        {"/sys/class/i2c-dev/i2c-1/device/", "1", SysfsNode::device_folder},
        {"/sys/class/i2c-dev/i2c-1/dev", "1", SysfsNode::dev},
        {"/sys/class/i2c-dev/i2c-1/uevent", "1", SysfsNode::uevent},
        {"/sys/class/i2c-dev/i2c-12/name", "12", SysfsNode::name},
        // Another bus, another file, another folder, a relative path, a bad bus number.
        {"/sys/class/i2c-dev/i2c-2/name", "1", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-12/name", "1", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-1/power", "1", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-1/name/x", "1", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-1/device/dev", "1", SysfsNode::none},
        {"/sys/class/i2c-adapter/i2c-1/name", "1", SysfsNode::none},
        {"/sys/class", "1", SysfsNode::none},
        {"/sys/class/i2c-devx", "1", SysfsNode::none},
        {"sys/class/i2c-dev", "1", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-x/name", "x", SysfsNode::none},
        {"/sys/class/i2c-dev/i2c-/name", "", SysfsNode::none},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(i2cdev::sysfs_node(c.path, c.bus), c.node) << c.path << " on bus " << c.bus;
    }
}

TEST(SysfsAdapter, FilesReadAsAKernelAdapterHasThem) {
    char text[128];
    std::size_t length = 0;
    ASSERT_TRUE(i2cdev::sysfs_text(SysfsNode::name, "3", text, sizeof text, length));
    // The string is built from length, so the test does not rely on a terminating null.
    EXPECT_EQ(std::string(text, length), "mcp23016-bench served bus\n");
    ASSERT_TRUE(i2cdev::sysfs_text(SysfsNode::dev, "3", text, sizeof text, length));
    EXPECT_EQ(std::string(text, length), "89:3\n");
    ASSERT_TRUE(i2cdev::sysfs_text(SysfsNode::uevent, "3", text, sizeof text, length));
    EXPECT_EQ(std::string(text, length), "MAJOR=89\nMINOR=3\nDEVNAME=i2c-3\n");
    EXPECT_FALSE(i2cdev::sysfs_text(SysfsNode::bus_folder, "3", text, sizeof text, length));
    // The name text is 26 bytes long, so a buffer of 8 must give false rather than a shortened
    // text.
    EXPECT_FALSE(i2cdev::sysfs_text(SysfsNode::name, "3", text, 8, length));
}

TEST(SysfsAdapter, FoldersListTheirEntries) {
    i2cdev::SysfsEntry entries[i2cdev::max_sysfs_entries];
    // Joins each entry's name and type, such as i2c-5:10 for a link on Linux, so that one
    // comparison covers names, types and order.
    auto names = [&](SysfsNode node) {
        std::vector<std::string> found;
        const std::size_t n = i2cdev::sysfs_entries(node, "5", entries, i2cdev::max_sysfs_entries);
        for (std::size_t i = 0; i < n; ++i) found.push_back(std::string(entries[i].name) + ":" + std::to_string(entries[i].type));
        return found;
    };
    const std::string reg = std::to_string(DT_REG);
    const std::string link = std::to_string(DT_LNK);
    EXPECT_EQ(names(SysfsNode::class_folder), std::vector<std::string>{"i2c-5:" + link});
    EXPECT_EQ(names(SysfsNode::bus_folder),
              (std::vector<std::string>{"dev:" + reg, "device:" + link, "name:" + reg, "uevent:" + reg}));
    EXPECT_EQ(names(SysfsNode::device_folder), std::vector<std::string>{"name:" + reg});
    // A node that is a file has no children, so the count is 0.
    EXPECT_TRUE(names(SysfsNode::name).empty());
}

}  // namespace
