#pragma once

// Which descriptor numbers of the process stand for the presented device. A number is only
// remembered here: before a call is served, the caller checks that the number still names
// the socket it was given (its device and inode), so that a number closed or replaced
// behind the library's back is passed on to the C library as what it now is.

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "i2cdev/i2c_device.h"

namespace i2cdev {

// What one open() of the device made, shared by its duplicates as an open file is.
struct OpenDevice {
    Device device;
    // The process that made the connection: after a fork the child makes its own on its
    // first transfer, so that no reply reaches the wrong process.
    pid_t owner = 0;
    // The connection is out of step (a reply that came too late, a broken stream): it is
    // made anew before the next call.
    bool broken = false;
    unsigned descriptors = 0;
};

struct SocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

bool same_socket(const SocketIdentity& a, const SocketIdentity& b);
// The identity of what fd names now; false when fd is not open.
bool identity_of(int fd, SocketIdentity& identity);

class DescriptorTable {
public:
    // Descriptor numbers up to this; the kernel's default ceiling (fs.nr_open).
    static constexpr int max_descriptor = 1 << 20;

    // What fd was registered as, or nullptr. Takes no lock and makes no system call, so that
    // every other descriptor's calls cost nothing more.
    OpenDevice* find(int fd) const;
    SocketIdentity identity(int fd) const;

    // The rest run under the caller's lock.
    // Registers fd; false when fd is out of range or no memory is left.
    bool add(int fd, OpenDevice* open, const SocketIdentity& identity);
    void set_identity(int fd, const SocketIdentity& identity);
    // Forgets fd; answers its OpenDevice when fd was its last descriptor, for the caller to
    // free, else nullptr.
    OpenDevice* forget(int fd);
    // The highest registered number + 1: where a walk over the table may stop.
    int end() const { return end_.load(std::memory_order_acquire); }

private:
    static constexpr int chunk_bits = 10;
    static constexpr int chunk_size = 1 << chunk_bits;
    static constexpr int chunk_count = max_descriptor / chunk_size;
    struct Entry {
        std::atomic<OpenDevice*> open{nullptr};
        SocketIdentity identity;
    };
    Entry* entry(int fd) const;

    // Chunks are made on first use and kept: a lock-free find may be reading one.
    std::atomic<Entry*> chunks_[chunk_count] = {};
    std::atomic<int> end_{0};
};

}  // namespace i2cdev
