// The preload library's table of device descriptors: duplicates share one open device, which
// goes with its last descriptor, and numbers past the kernel's ceiling are refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "i2cdev/descriptor_table.h"

namespace {

TEST(DescriptorTable, DuplicatesShareAnOpenDeviceThatGoesWithTheLast) {
    // Each test has its own static table, so numbers added in one are not seen in the other.
    static i2cdev::DescriptorTable table;
    i2cdev::OpenDevice open;
    const i2cdev::SocketIdentity id{7, 42};
    EXPECT_EQ(table.find(5), nullptr);
    ASSERT_TRUE(table.add(5, &open, id));
    ASSERT_TRUE(table.add(3000, &open, id));  // a number in another chunk
    EXPECT_EQ(table.find(5), &open);
    EXPECT_EQ(table.find(3000), &open);
    EXPECT_EQ(table.find(6), nullptr);
    EXPECT_TRUE(i2cdev::same_socket(table.identity(3000), id));
    EXPECT_EQ(open.descriptors, 2u);
    // One past the highest number in use, so a loop below it reaches every descriptor.
    EXPECT_EQ(table.end(), 3001);
    EXPECT_EQ(table.forget(5), nullptr) << "a duplicate is still open";
    // A number already forgotten must not lower the count again: it stands at 1 for 3000, and a
    // second drop would give the device up while that descriptor still uses it.
    EXPECT_EQ(table.forget(5), nullptr) << "forgotten twice";
    EXPECT_EQ(table.forget(3000), &open) << "the last one hands the open device back";
    EXPECT_EQ(table.find(3000), nullptr);
    // Valid numbers run from 0 to max_descriptor - 1; both neighbours of that range are refused.
    EXPECT_FALSE(table.add(-1, &open, id));
    EXPECT_FALSE(table.add(i2cdev::DescriptorTable::max_descriptor, &open, id));
}

TEST(DescriptorTable, ReplacingANumberLeavesTheOldDevicesOtherDescriptors) {
    static i2cdev::DescriptorTable table;
    i2cdev::OpenDevice first, second;
    ASSERT_TRUE(table.add(10, &first, {1, 1}));
    ASSERT_TRUE(table.add(11, &first, {1, 1}));
    // Adding over a number in use takes it from its old device first: the count of first falls
    // from 2 to 1, and 10 still refers to it.
    ASSERT_TRUE(table.add(11, &second, {1, 2}));  // dup2 of another device over 11
    EXPECT_EQ(first.descriptors, 1u);
    EXPECT_EQ(table.find(11), &second);
    EXPECT_TRUE(i2cdev::same_socket(table.identity(11), {1, 2}));
}

TEST(DescriptorTable, ASocketsIdentityIsItsOwnAndAPipeHasNone) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    i2cdev::SocketIdentity a, b;
    ASSERT_TRUE(i2cdev::identity_of(pair[0], a));
    ASSERT_TRUE(i2cdev::identity_of(pair[1], b));
    EXPECT_FALSE(i2cdev::same_socket(a, b));
    // A duplicate refers to the same socket, so its identity equals the original's, while the two
    // ends of one pair differ.
    int copy = ::dup(pair[0]);
    i2cdev::SocketIdentity c;
    ASSERT_TRUE(i2cdev::identity_of(copy, c));
    EXPECT_TRUE(i2cdev::same_socket(a, c));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(i2cdev::identity_of(ends[0], c)) << "a pipe is not a socket";
    EXPECT_FALSE(i2cdev::identity_of(-1, c));
    for (int fd : {pair[0], pair[1], copy, ends[0], ends[1]}) ::close(fd);
}

}  // namespace
