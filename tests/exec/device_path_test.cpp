/*
 * Checks exec's path functions on fixed strings; the tests open no file themselves. names_device
 * and whole_path get a starting directory along with the path, so they can settle what a relative
 * path means. The may_name functions see the path alone, so a yes from them means only that the
 * path may be the one sought.
 */
#include "exec/device_path.h"

#include <gtest/gtest.h>

namespace {

// directory is where a relative path starts; an absolute path ignores it. names is the answer
// expected for /dev/i2c-1.
struct PathCase {
    const char* directory;
    const char* path;
    bool names;
};

// What the kernel would open for each, without symbolic links.
const PathCase cases[] = {
    {"/", "/dev/i2c-1", true},
    {"/home/u", "/dev/i2c-1", true},
    {"/dev", "i2c-1", true},
    {"/dev/", "./i2c-1", true},
    {"/tmp", "../dev/i2c-1", true},
    {"/", "//dev///i2c-1", true},
    {"/", "/dev/./i2c-1", true},
    {"/", "/../dev/i2c-1", true},
    {"/", "/dev/x/../i2c-1", true},
    {"/", "/dev/i2c-10", false},
    {"/", "/dev/i2c-", false},
    {"/", "/dev/i2c-1/", false},
    {"/tmp", "i2c-1", false},
    {"/", "dev/i2c-1", true},
    {"/", "/dev/i2c-1x", false},
    {"/", "/sys/dev/i2c-1", false},
    {"/", "", false},
};

TEST(DevicePath, NamesTheDeviceAsTheKernelWouldResolveIt) {
    for (const PathCase& c : cases) {
        EXPECT_EQ(exec::names_device(c.directory, c.path, "/dev/i2c-1"), c.names)
            << "directory " << c.directory << ", path " << c.path;
    }
}

TEST(DevicePath, TheQuickTestLetsThroughOnlyTheDevicesName) {
    EXPECT_TRUE(exec::may_name_device("i2c-3", "/dev/i2c-3"));
    // Passes although the folder is wrong: the last component, i2c-3, is enough here, so a yes is
    // not yet a match.
    EXPECT_TRUE(exec::may_name_device("/x/i2c-3", "/dev/i2c-3"));
    EXPECT_FALSE(exec::may_name_device("/lib/x86_64-linux-gnu/libc.so.6", "/dev/i2c-3"));
    EXPECT_FALSE(exec::may_name_device("/dev/i2c-1", "/dev/i2c-3"));
}

struct WholeCase {
    const char* directory;
    const char* path;
    const char* whole;
};

const WholeCase whole_cases[] = {
    {"/", "/sys/class/i2c-dev", "/sys/class/i2c-dev"},
    {"/sys/class", "i2c-dev/i2c-1/name", "/sys/class/i2c-dev/i2c-1/name"},
    {"/sys/class/i2c-dev/i2c-1", "../i2c-1/./device//name", "/sys/class/i2c-dev/i2c-1/device/name"},
    {"/", "/sys/class/i2c-dev/", "/sys/class/i2c-dev/"},
    {"/tmp", "/", "/"},
    {"/", "/..", "/"},
    {"/sys", ".", "/sys"},
};

TEST(DevicePath, WholePathResolvesDotsAndKeepsATrailingSlash) {
    for (const WholeCase& c : whole_cases) {
        EXPECT_EQ(exec::whole_path(c.directory, c.path), c.whole) << "directory " << c.directory << ", path " << c.path;
    }
}

TEST(DevicePath, DotDotNamesTheFoldersItStepsOutOf) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(exec::left_by_dot_dot("/", "/sys/class/i2c-dev/.."), Folders{"/sys/class/i2c-dev"});
    // The first .. leaves i2c-1, the second i2c-dev, then x is entered and left again: three
    // folders, in the order of the steps.
    EXPECT_EQ(exec::left_by_dot_dot("/sys/class/i2c-dev/i2c-1", "../../x/.."),
              (Folders{"/sys/class/i2c-dev/i2c-1", "/sys/class/i2c-dev", "/sys/class/x"}));
    // The root is its own parent, yet a step out of it is still reported.
    EXPECT_EQ(exec::left_by_dot_dot("/", "/.."), Folders{"/"});
    EXPECT_TRUE(exec::left_by_dot_dot("/", "/sys/class/i2c-dev").empty());
}

TEST(DevicePath, TheSysfsQuickTestLetsThroughTheLastComponentsOfTheBussNodes) {
    for (const char* path : {"/sys/class/i2c-dev", "/sys/class/i2c-dev/", "i2c-4", "/sys/class/i2c-dev/i2c-4/name",
                             "dev", "device", "device/name/", "uevent", ".", "/sys/class/i2c-dev/.."}) {
        EXPECT_TRUE(exec::may_name_sysfs(path, "4")) << path;
    }
    // i2c-1 carries another bus's number, and names shows that a component must match whole, not
    // just by its beginning.
    for (const char* path : {"/sys/class/i2c-dev/i2c-1", "/usr/lib/libc.so.6", "/sys/class/net", "", "/", "names"}) {
        EXPECT_FALSE(exec::may_name_sysfs(path, "4")) << path;
    }
}

}  // namespace
