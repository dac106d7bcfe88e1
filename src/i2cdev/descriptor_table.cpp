/*
 * Maps descriptor numbers to open devices in chunks allocated on first use, and counts the numbers
 * that refer to each device. Every lookup goes through entry, whose null for a number out of range
 * or without a chunk reads as "no device".
 */
#include "i2cdev/descriptor_table.h"

#include <sys/stat.h>

#include <cstdlib>
#include <new>

namespace i2cdev {

bool same_socket(const SocketIdentity& a, const SocketIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool identity_of(int fd, SocketIdentity& identity) {
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return true;
}

DescriptorTable::Entry* DescriptorTable::entry(int fd) const {
    if (fd < 0 || fd >= max_descriptor) return nullptr;
    Entry* chunk = chunks_[fd >> chunk_bits].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk[fd & (chunk_size - 1)];
}

OpenDevice* DescriptorTable::find(int fd) const {
    Entry* e = entry(fd);
    return e == nullptr ? nullptr : e->open.load(std::memory_order_acquire);
}

SocketIdentity DescriptorTable::identity(int fd) const {
    Entry* e = entry(fd);
    return e == nullptr ? SocketIdentity{} : e->identity;
}

bool DescriptorTable::add(int fd, OpenDevice* open, const SocketIdentity& identity) {
    if (fd < 0 || fd >= max_descriptor) return false;
    std::atomic<Entry*>& slot = chunks_[fd >> chunk_bits];
    if (slot.load(std::memory_order_acquire) == nullptr) {
        // calloc, not new: the library uses the C library alone.
        void* memory = std::calloc(chunk_size, sizeof(Entry));
        if (memory == nullptr) return false;
        Entry* chunk = static_cast<Entry*>(memory);
        for (int i = 0; i < chunk_size; ++i) new (&chunk[i]) Entry;
        // Published only once its entries are constructed: the release pairs with the acquire in
        // entry.
        slot.store(chunk, std::memory_order_release);
    }
    forget(fd);
    Entry* e = entry(fd);
    e->identity = identity;
    ++open->descriptors;
    // Stored last, so that whoever finds the device here also sees the identity and count written
    // before.
    e->open.store(open, std::memory_order_release);
    // One past the highest number added: adding 7 makes it 8, and forget does not lower it.
    if (fd >= end()) end_.store(fd + 1, std::memory_order_release);
    return true;
}

void DescriptorTable::set_identity(int fd, const SocketIdentity& identity) {
    Entry* e = entry(fd);
    if (e != nullptr) e->identity = identity;
}

OpenDevice* DescriptorTable::forget(int fd) {
    Entry* e = entry(fd);
    if (e == nullptr) return nullptr;
    OpenDevice* open = e->open.exchange(nullptr, std::memory_order_acq_rel);
    if (open == nullptr) return nullptr;
    // With two numbers on one device, the first forget gives null and the second gives the device,
    // telling the caller that no number refers to it any more.
    return --open->descriptors == 0 ? open : nullptr;
}

}  // namespace i2cdev
