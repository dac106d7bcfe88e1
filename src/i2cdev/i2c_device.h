#pragma once

// One opened /dev/i2c-N as the kernel's i2c-dev driver presents it: the ioctls, read() and
// write(), each turned into message lists for a transport. Copies the caller's structures in
// and out as the kernel does, so that a bad pointer gives EFAULT rather than a crash.

#include <cstddef>
#include <cstdint>

namespace i2cdev {

// One message of a transaction; data is the bytes to write or the room for the bytes read.
// A length-first read (SMBus block read) has room for 1 + 32 bytes; its length becomes
// 1 + the count that its first byte gave.
struct Message {
    std::uint16_t address = 0;
    bool read = false;
    bool length_first = false;
    std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
};

class Transport {
public:
    // Runs the messages as one transaction; 0, or a negative errno value.
    virtual int transfer(Message* messages, std::size_t count) = 0;

protected:
    ~Transport() = default;
};

// A kernel adapter's default time limit for a transfer: one second.
constexpr std::uint32_t default_timeout_ms = 1000;

struct Device {
    std::uint16_t address = 0;  // as I2C_SLAVE set it
    // How long a transfer may wait for its reply, as I2C_TIMEOUT set it (in units of 10 ms
    // there); 0 for no limit.
    std::uint32_t timeout_ms = default_timeout_ms;
};

// What I2C_FUNCS answers: plain I2C and every SMBus transfer but those with PEC; no 10-bit
// addresses, no protocol mangling.
std::uint64_t functionality();

// Each answers what the system call returns: a count or 0, or a negative errno value.
long device_ioctl(Device& device, unsigned long request, unsigned long arg, Transport& transport);
long device_read(Device& device, void* buffer, std::size_t count, Transport& transport);
long device_write(Device& device, const void* buffer, std::size_t count, Transport& transport);

// Copies between the caller's memory and ours, EFAULT-safe; false when the memory is not
// there.
bool copy_in(void* to, const void* from, std::size_t size);
bool copy_out(void* to, const void* from, std::size_t size);

// Makes the caller's memory that of another process, read and written through its memory file
// (/proc/PID/mem), as mcp23016-bench exec serves the calls of the programs it runs; -1 makes
// it this process's own again. A copy through the file that fails is tried once more through
// the file that reopen(context) answers, when given (-1: none).
using MemoryReopen = int (*)(void* context);
void copy_through(int memory_file, MemoryReopen reopen = nullptr, void* context = nullptr);

}  // namespace i2cdev
