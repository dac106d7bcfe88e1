/*
 * Covers two predicates on device paths: names_device gets a directory and a path and must answer
 * whether together they lead to the device, while may_name_device sees the path alone.
 */
#include "exec/device_path.h"

#include <gtest/gtest.h>

namespace {

// The directory counts for relative paths only: i2c-1 names the device from /dev but not from
// /tmp.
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
    // True means no more than a possible match: /x/i2c-3 passes here although it lies outside
    // /dev.
    EXPECT_TRUE(exec::may_name_device("/x/i2c-3", "/dev/i2c-3"));
    EXPECT_FALSE(exec::may_name_device("/lib/x86_64-linux-gnu/libc.so.6", "/dev/i2c-3"));
    EXPECT_FALSE(exec::may_name_device("/dev/i2c-1", "/dev/i2c-3"));
}

}  // namespace
