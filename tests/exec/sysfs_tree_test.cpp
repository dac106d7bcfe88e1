/*
 * Builds exec::SysfsTree over a small made-up class folder and looks at the result through
 * ordinary file calls. build takes the bus number, a string that receives the reason of a failure,
 * and the folder whose adapters are to be linked; after it, path_of tells where each node lies on
 * disk. The tree lasts as long as its object, so tests that look at what remains put the object in
 * an inner scope. Two tests also change TMPDIR, which holds for the whole process, and put it
 * back.
 */
#include "exec/sysfs_tree.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string text_of(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sorted because readdir promises no order. A folder that cannot be opened gives the same empty
// list as an empty one.
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        }
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when path is missing or is not a symbolic link. readlink adds no terminating null, so the
// string is made from the length it returns.
std::string link_of(const std::string& path) {
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// A stand-in for the kernel's class folder, with adapters 0 and 3.
class SysfsTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/sysfs-tree-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        real = pattern;
        for (const char* adapter : {"/i2c-0", "/i2c-3"}) ASSERT_EQ(::mkdir((real + adapter).c_str(), 0755), 0);
    }
    // rmdir takes only empty folders, so the adapters go before the folder that holds them.
    void TearDown() override {
        for (const char* adapter : {"/i2c-0", "/i2c-3"}) ::rmdir((real + adapter).c_str());
        ::rmdir(real.c_str());
    }
    std::string real;
};

TEST_F(SysfsTreeTest, TheClassFolderListsTheBusBesideLinksToTheRealAdapters) {
    exec::SysfsTree tree;
    std::string reason;
    ASSERT_TRUE(tree.build("7", reason, real)) << reason;
    const std::string folder = tree.path_of(i2cdev::SysfsNode::class_folder);
    EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"i2c-0", "i2c-3", "i2c-7"}));
    EXPECT_EQ(link_of(folder + "/i2c-0"), real + "/i2c-0");
    EXPECT_EQ(link_of(folder + "/i2c-3"), real + "/i2c-3");
    EXPECT_EQ(entries_of(tree.path_of(i2cdev::SysfsNode::bus_folder)),
              (std::vector<std::string>{"dev", "device", "name", "uevent"}));
    EXPECT_EQ(entries_of(tree.path_of(i2cdev::SysfsNode::device_folder)), std::vector<std::string>{"name"});
}

TEST_F(SysfsTreeTest, TheBussFilesReadAsSysfsAndAreReadOnly) {
    exec::SysfsTree tree;
    std::string reason;
    ASSERT_TRUE(tree.build("3", reason, real)) << reason;
    const std::string bus = tree.path_of(i2cdev::SysfsNode::bus_folder);
    EXPECT_EQ(text_of(tree.path_of(i2cdev::SysfsNode::name)), "mcp23016-bench served bus\n");
    EXPECT_EQ(text_of(bus + "/device/name"), "mcp23016-bench served bus\n");
    // Major and minor number as sysfs prints them; the minor is the bus number given to build,
    // here 3.
    EXPECT_EQ(text_of(tree.path_of(i2cdev::SysfsNode::dev)), "89:3\n");
    EXPECT_EQ(text_of(tree.path_of(i2cdev::SysfsNode::uevent)), "MAJOR=89\nMINOR=3\nDEVNAME=i2c-3\n");
    struct stat status {};
    ASSERT_EQ(::stat(tree.path_of(i2cdev::SysfsNode::name).c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0444u);
    // The bus's own entry takes the place of the real adapter of its number.
    EXPECT_EQ(link_of(tree.path_of(i2cdev::SysfsNode::class_folder) + "/i2c-3"), "");
    EXPECT_EQ(tree.path_of(i2cdev::SysfsNode::none), "");
}

TEST_F(SysfsTreeTest, TheTreeIsGoneWithTheSupervisor) {
    std::string root;
    {
        exec::SysfsTree tree;
        std::string reason;
        ASSERT_TRUE(tree.build("1", reason, real)) << reason;
        root = tree.path_of(i2cdev::SysfsNode::class_folder);
        ASSERT_EQ(::access(root.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(root.c_str(), F_OK), 0);
    // Cutting /class/i2c-dev off the class folder's path leaves the top of the tree, which must go
    // too, not just the folders inside it.
    EXPECT_NE(::access(root.substr(0, root.size() - std::string("/class/i2c-dev").size()).c_str(), F_OK), 0);
    // The tree held links to these adapters; removing it must delete the links and not follow
    // them.
    EXPECT_EQ(entries_of(real), (std::vector<std::string>{"i2c-0", "i2c-3"}));
}

TEST_F(SysfsTreeTest, APathInTheTreeStandsForItsPathInSys) {
    exec::SysfsTree tree;
    std::string reason;
    ASSERT_TRUE(tree.build("2", reason, real)) << reason;
    const std::string folder = tree.path_of(i2cdev::SysfsNode::class_folder);
    const std::string root = folder.substr(0, folder.size() - std::string("/class/i2c-dev").size());
    EXPECT_EQ(tree.as_sys_path(folder), "/sys/class/i2c-dev");
    EXPECT_EQ(tree.as_sys_path(tree.path_of(i2cdev::SysfsNode::name)), "/sys/class/i2c-dev/i2c-2/name");
    EXPECT_EQ(tree.as_sys_path(root + "/class"), "/sys/class");
    EXPECT_EQ(tree.as_sys_path(root), "/sys");
    // This path begins with the same characters as root but is a sibling of it, so a match must
    // end at a slash or at the end of the path. Paths outside the tree come back unchanged.
    EXPECT_EQ(tree.as_sys_path(root + "x/class"), root + "x/class");
    EXPECT_EQ(tree.as_sys_path("/dev/i2c-2"), "/dev/i2c-2");
}

// TMPDIR for one test, given back after it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* before = std::getenv("TMPDIR");
        had_ = before != nullptr;
        // Copied, because the setenv below may invalidate the pointer that getenv returned.
        if (had_) before_ = before;
        char pattern[] = "/tmp/sysfs-tree-tmpdir-XXXXXX";
        // On failure path stays empty, which the test using this class checks first.
        if (::mkdtemp(pattern) != nullptr) path = pattern;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    // The rmdir works only on an empty folder, so a test must clear out what it made there before
    // this object goes.
    ~TemporaryFolder() {
        if (had_)
            ::setenv("TMPDIR", before_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ::rmdir(path.c_str());
    }
    std::string path;

private:
    // Tells a TMPDIR that was unset from one that was set but empty, so that the destructor
    // restores either.
    bool had_ = false;
    std::string before_;
};

// Gives the number of a process that has ended. Waiting for the child matters: until it is reaped
// it remains a zombie and its number still counts as in use. _exit keeps the child from running
// the test program's exit handlers.
pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SysfsTreeTest, TheFoldersOfSupervisorsThatDiedAreRemovedAndNoOthers) {
    TemporaryFolder temporary;
    ASSERT_FALSE(temporary.path.empty());
    // The process number in the name decides the folder's fate: dead carries that of an ended
    // process, living that of this one, and unnamed has none, so nothing shows that its owner is
    // gone.
    const std::string dead = temporary.path + "/mcp23016-bench-sysfs-" + std::to_string(ended_process()) + "-abcdef";
    const std::string living = temporary.path + "/mcp23016-bench-sysfs-" + std::to_string(::getpid()) + "-abcdef";
    const std::string unnamed = temporary.path + "/mcp23016-bench-sysfs-abcdef";
    for (const std::string& folder : {dead, living, unnamed}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((folder + "/class").c_str(), 0755), 0);
        std::ofstream(folder + "/class/name") << "mcp23016-bench served bus\n";
        ASSERT_EQ(::symlink(real.c_str(), (folder + "/class/i2c-0").c_str()), 0);
    }
    {
        exec::SysfsTree tree;
        std::string reason;
        ASSERT_TRUE(tree.build("1", reason, real)) << reason;
        // Four folders would be here if nothing were removed: the three made above and the new
        // tree's own. build took away dead, which leaves three.
        EXPECT_EQ(entries_of(temporary.path).size(), 3u);
        EXPECT_NE(::access(dead.c_str(), F_OK), 0);
        EXPECT_EQ(::access((living + "/class/name").c_str(), F_OK), 0);
        EXPECT_EQ(::access((unnamed + "/class/name").c_str(), F_OK), 0);
    }
    // What the links led to is untouched.
    EXPECT_EQ(entries_of(real), (std::vector<std::string>{"i2c-0", "i2c-3"}));
    // The new tree went with its scope, so only living and unnamed remain.
    EXPECT_EQ(entries_of(temporary.path),
              (std::vector<std::string>{"mcp23016-bench-sysfs-" + std::to_string(::getpid()) + "-abcdef",
                                        "mcp23016-bench-sysfs-abcdef"}));
    // unlink removes the link itself and leaves the adapters' folder alone. All this must be gone
    // before temporary's destructor runs.
    for (const std::string& folder : {living, unnamed}) {
        ::unlink((folder + "/class/name").c_str());
        ::unlink((folder + "/class/i2c-0").c_str());
        ::rmdir((folder + "/class").c_str());
        ::rmdir(folder.c_str());
    }
}

TEST(SysfsTree, AFolderThatCannotBeMadeIsSaid) {
    const char* before = std::getenv("TMPDIR");
    // A copy, since the variable is about to be overwritten.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("TMPDIR", "/nonexistent-folder-of-the-test", 1);
    exec::SysfsTree tree;
    std::string reason;
    EXPECT_FALSE(tree.build("1", reason));
    // The reason has to name the folder that was tried, so a user can see that TMPDIR is at fault.
    EXPECT_NE(reason.find("/nonexistent-folder-of-the-test/mcp23016-bench-sysfs-"), std::string::npos) << reason;
    // After a failed build there is no tree, and path_of answers with an empty string, as it does
    // for none.
    EXPECT_EQ(tree.path_of(i2cdev::SysfsNode::class_folder), "");
    if (before != nullptr)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
