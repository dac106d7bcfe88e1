/*
 * Turns i2c-dev ioctls, reads and writes into arrays of Message and hands each array to a single
 * Transport::transfer call. The caller's memory is reached through copy_in and copy_out: what is
 * to be sent is gathered before the transfer, and what was read is copied back once it has
 * succeeded. Failures are negative errno values, and a non-zero status of the transfer is passed
 * on unchanged. device_ioctl keeps the address in Device for later reads, writes and SMBus
 * transfers, while I2C_RDWR messages carry their own.
 */
#include "i2cdev/i2c_device.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "wire/wire_protocol.h"

namespace i2cdev {

namespace {

// The kernel's limit on one message, and on what read() and write() move at once.
constexpr std::size_t max_message = 8192;
constexpr std::uint16_t max_seven_bit = 0x7F;
constexpr std::uint16_t supported_flags = I2C_M_RD | I2C_M_RECV_LEN;
// Room for a length-first read: the count and the most it may give.
constexpr std::size_t block_room = 1 + I2C_SMBUS_BLOCK_MAX;
// I2C_TIMEOUT counts in units of 10 ms.
constexpr std::uint64_t timeout_unit_ms = 10;

// The process's own id, asked once and again after a fork: each copy would otherwise cost
// a system call more.
pid_t own_pid = 0;

// Runs in the child after a fork, so that self asks for the child's number and not the parent's.
void forget_pid() { own_pid = 0; }

// Another process's memory file, or -1 for this process's memory; reopen, when given, opens
// it again after a copy through it failed (the process has run another program since).
int memory_file = -1;
MemoryReopen reopen_memory = nullptr;
void* reopen_context = nullptr;

// An address is its offset in the memory file; one past the signed range is no memory.
bool file_copy(void* to, const void* from, std::size_t size, bool in) {
    // The address in the other process is the source when copying in and the target when copying
    // out.
    const std::uintptr_t remote = reinterpret_cast<std::uintptr_t>(in ? from : to);
    if (remote > static_cast<std::uintptr_t>(INTPTR_MAX) - size) return false;
    const off_t offset = static_cast<off_t>(remote);
    ssize_t n = in ? ::pread(memory_file, to, size, offset) : ::pwrite(memory_file, from, size, offset);
    // A short copy counts as failed. With a reopen function the whole copy is tried once more,
    // from its start, and the new file serves later copies too.
    if (n == static_cast<ssize_t>(size) || reopen_memory == nullptr) return n == static_cast<ssize_t>(size);
    memory_file = reopen_memory(reopen_context);
    if (memory_file < 0) return false;
    n = in ? ::pread(memory_file, to, size, offset) : ::pwrite(memory_file, from, size, offset);
    return n == static_cast<ssize_t>(size);
}

pid_t self() {
    if (own_pid == 0) {
        static bool registered = false;
        // A child inherits both the handler and this flag, so one registration covers its own
        // forks as well.
        if (!registered) {
            registered = ::pthread_atfork(nullptr, nullptr, forget_pid) == 0;
        }
        own_pid = ::getpid();
    }
    return own_pid;
}

// The calling thread's stack, as its attributes give it once per thread: the part from the
// current frame up to the top is mapped and live, so the caller's memory there needs no
// checked copy.
thread_local std::uintptr_t stack_bottom = 0;
thread_local std::uintptr_t stack_top = 0;

bool on_live_stack(const void* memory, std::size_t size) {
    // A failed query leaves stack_top at 0: this copy takes the checked way and the next call asks
    // again.
    if (stack_top == 0) {
        pthread_attr_t attributes;
        void* bottom = nullptr;
        std::size_t length = 0;
        if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return false;
        const bool known = ::pthread_attr_getstack(&attributes, &bottom, &length) == 0;
        ::pthread_attr_destroy(&attributes);
        if (!known) return false;
        stack_bottom = reinterpret_cast<std::uintptr_t>(bottom);
        stack_top = stack_bottom + length;
    }
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // On another stack (a signal's alternate stack, a coroutine's) nothing is known.
    if (here < stack_bottom || here >= stack_top) return false;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
    // The stack grows down, so the callers' frames lie from here up to the top. Comparing size
    // with the room above start avoids a sum that could wrap: with the top at 0x8000 and start at
    // 0x7F00, up to 256 bytes pass.
    return start >= here && start < stack_top && size <= stack_top - start;
}

// in tells which pointer is the caller's: from when true, to when false. Size is tested before the
// pointers, so an empty copy succeeds even with a null one.
bool memory_copy(void* to, const void* from, std::size_t size, bool in) {
    if (size == 0) return true;
    if (to == nullptr || from == nullptr) return false;
    // With a memory file set the address belongs to another process, so it must not reach the
    // stack test or a memcpy below.
    if (memory_file >= 0) return file_copy(to, from, size, in);
    if (on_live_stack(in ? from : to, size)) {
        std::memcpy(to, from, size);
        return true;
    }
    // The kernel copies process memory for us and reports a bad address instead of faulting.
    iovec local{in ? to : const_cast<void*>(from), size};
    iovec remote{in ? const_cast<void*>(from) : to, size};
    ssize_t n = in ? ::process_vm_readv(self(), &local, 1, &remote, 1, 0)
                   : ::process_vm_writev(self(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size)) return true;
    // Only these two errors mean that the call itself is not to be had; a bad address or a short
    // count falls through to false.
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
        // A sandbox without the call: trust the caller's pointers, as plain C would.
        std::memcpy(to, from, size);
        return true;
    }
    return false;
}

// Checks the request, copies in what its kind needs, builds one or two messages, and after the
// transfer unpacks the reply into the caller's data.
long smbus_ioctl(Device& device, unsigned long arg, Transport& transport) {
    i2c_smbus_ioctl_data request{};
    if (!copy_in(&request, reinterpret_cast<const void*>(arg), sizeof request)) return -EFAULT;
    // The old block code is handled as the current one from here on; request.size keeps the
    // original for the length set below.
    const std::uint32_t size = request.size == I2C_SMBUS_I2C_BLOCK_BROKEN ? I2C_SMBUS_I2C_BLOCK_DATA : request.size;
    const bool read = request.read_write == I2C_SMBUS_READ;
    if (request.read_write != I2C_SMBUS_READ && request.read_write != I2C_SMBUS_WRITE) return -EINVAL;
    switch (size) {
        case I2C_SMBUS_QUICK:
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
        case I2C_SMBUS_I2C_BLOCK_DATA:
            break;
        default:
            return -EINVAL;
    }
    // A quick command has no data and a byte write sends its byte as the command, so these two may
    // come with a null data pointer.
    const bool uses_data = !(size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && !read));
    if (uses_data && request.data == nullptr) return -EINVAL;

    i2c_smbus_data data{};
    // This size is copied in both directions; for the block kinds it is the whole array of 34
    // bytes, whatever count it holds.
    const std::size_t data_size = size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA ? 1
                                  : size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL ? 2
                                                                                              : sizeof data.block;
    // A plain read needs nothing from the caller, but an I2C block read finds its wanted length in
    // block[0], and the process calls send data whatever read_write says.
    const bool copies_in = uses_data && (!read || size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL ||
                                         size == I2C_SMBUS_I2C_BLOCK_DATA);
    if (copies_in && !copy_in(&data, request.data, data_size)) return -EFAULT;
    // The old read form gives no length of its own, so a full block of 32 bytes is asked for.
    if (request.size == I2C_SMBUS_I2C_BLOCK_BROKEN && read) data.block[0] = I2C_SMBUS_BLOCK_MAX;

    // The messages the kernel's SMBus emulation makes of each transfer.
    std::uint8_t out[I2C_SMBUS_BLOCK_MAX + 2] = {};
    std::uint8_t in[block_room] = {};
    Message messages[2];
    std::size_t count = 1;
    // The first message is prepared as the write that carries the command and the second as the
    // read that may follow; the switch sets the lengths and raises count to 2 where the read is
    // needed.
    messages[0].address = device.address;
    messages[0].data = out;
    messages[1].address = device.address;
    messages[1].read = true;
    messages[1].data = in;
    out[0] = request.command;
    switch (size) {
        case I2C_SMBUS_QUICK:
            // The direction bit is all that a quick command conveys, hence the length of 0.
            messages[0].read = read;
            messages[0].length = 0;
            break;
        case I2C_SMBUS_BYTE:
            if (read) {
                // A byte read sends no command, so the prepared read takes the first place and
                // goes alone.
                messages[0] = messages[1];
                messages[0].length = 1;
            } else {
                messages[0].length = 1;
            }
            break;
        case I2C_SMBUS_BYTE_DATA:
            if (read) {
                messages[0].length = 1;
                messages[1].length = 1;
                count = 2;
            } else {
                out[1] = data.byte;
                messages[0].length = 2;
            }
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            if (read && size == I2C_SMBUS_WORD_DATA) {
                messages[0].length = 1;
            } else {
                // SMBus sends the low byte first: 0x1234 goes out as 0x34, 0x12.
                out[1] = static_cast<std::uint8_t>(data.word & 0xFF);
                out[2] = static_cast<std::uint8_t>(data.word >> 8);
                messages[0].length = 3;
            }
            if (read || size == I2C_SMBUS_PROC_CALL) {
                messages[1].length = 2;
                count = 2;
            }
            break;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            if (read && size == I2C_SMBUS_BLOCK_DATA) {
                messages[0].length = 1;
            } else {
                // The count comes from the caller and must be checked before the memcpy: out holds
                // the command, the count and at most 32 bytes. A block of 3 makes a message of 5.
                if (data.block[0] > I2C_SMBUS_BLOCK_MAX) return -EINVAL;
                out[1] = data.block[0];
                std::memcpy(out + 2, data.block + 1, data.block[0]);
                messages[0].length = static_cast<std::uint16_t>(data.block[0] + 2);
            }
            if (read || size == I2C_SMBUS_BLOCK_PROC_CALL) {
                // The device gives the block's length in its first byte, so only that byte is
                // asked for here; in has room for it and 32 more.
                messages[1].length_first = true;
                messages[1].length = 1;
                count = 2;
            }
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            // An I2C block has no count on the bus: block[0] only sets the length, so a write of 3
            // bytes makes a message of 4, the command and the data. The limit also keeps a read
            // within in.
            if (data.block[0] > I2C_SMBUS_BLOCK_MAX) return -EINVAL;
            if (read) {
                messages[0].length = 1;
                messages[1].length = data.block[0];
                count = 2;
            } else {
                std::memcpy(out + 1, data.block + 1, data.block[0]);
                messages[0].length = static_cast<std::uint16_t>(data.block[0] + 1);
            }
            break;
        default:
            return -EINVAL;
    }
    int status = transport.transfer(messages, count);
    if (status != 0) return status;
    // Plain writes end here; the process calls have a reply to unpack even when read_write says
    // write.
    if (!read && size != I2C_SMBUS_PROC_CALL && size != I2C_SMBUS_BLOCK_PROC_CALL) return 0;
    switch (size) {
        case I2C_SMBUS_QUICK:
            return 0;
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
            data.byte = in[0];
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            data.word = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
            break;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            std::memcpy(data.block, in, static_cast<std::size_t>(in[0]) + 1);
            break;
        default:
            // The reply has no count byte, so it goes in behind block[0], which still holds the
            // length asked for.
            std::memcpy(data.block + 1, in, data.block[0]);
            break;
    }
    if (!copy_out(request.data, &data, data_size)) return -EFAULT;
    return 0;
}

long rdwr_ioctl(unsigned long arg, Transport& transport) {
    i2c_rdwr_ioctl_data request{};
    if (!copy_in(&request, reinterpret_cast<const void*>(arg), sizeof request)) return -EFAULT;
    if (request.msgs == nullptr || request.nmsgs == 0 || request.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return -EINVAL;
    i2c_msg given[I2C_RDWR_IOCTL_MAX_MSGS];
    if (!copy_in(given, request.msgs, request.nmsgs * sizeof given[0])) return -EFAULT;
    Message messages[I2C_RDWR_IOCTL_MAX_MSGS];
    // The messages' bytes lie one after another in this buffer, and used is where the next message
    // starts. All messages are checked and gathered before the transfer, so a bad one among them
    // means that nothing is sent.
    std::uint8_t data[wire::max_data];
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < request.nmsgs; ++i) {
        const i2c_msg& m = given[i];
        if (m.len > max_message) return -EINVAL;
        // I2C_M_DMA_SAFE speaks only of the caller's buffer and changes nothing on the bus, so it
        // is accepted and dropped.
        if ((m.flags & ~(supported_flags | I2C_M_DMA_SAFE)) != 0) return -EOPNOTSUPP;
        if (m.addr > max_seven_bit) return -EINVAL;
        messages[i].address = m.addr;
        messages[i].read = (m.flags & I2C_M_RD) != 0;
        messages[i].data = data + used;
        messages[i].length = m.len;
        if ((m.flags & I2C_M_RECV_LEN) != 0) {
            // As i2c-dev checks it: a read whose first byte (the extra bytes after the count,
            // 1 without PEC) leaves room for the longest block.
            std::uint8_t extra = 0;
            if (!messages[i].read || m.len < 1) return -EINVAL;
            if (!copy_in(&extra, m.buf, 1)) return -EFAULT;
            // With an extra of 1 the caller's buffer must have at least 33 bytes: the count and
            // the longest block.
            if (extra < 1 || m.len < extra + I2C_SMBUS_BLOCK_MAX) return -EINVAL;
            if (extra != 1) return -EOPNOTSUPP;  // a PEC byte after the block
            if (block_room > sizeof data - used) return -EINVAL;
            messages[i].length_first = true;
            messages[i].length = 1;
            // The full 33 bytes are set aside although length says 1, so that a long block cannot
            // run into the next message's bytes.
            used += block_room;
            continue;
        }
        // used never passes the buffer's size, so the subtraction cannot wrap.
        if (m.len > sizeof data - used) return -EINVAL;
        if (!messages[i].read && !copy_in(data + used, m.buf, m.len)) return -EFAULT;
        used += m.len;
    }
    int status = transport.transfer(messages, request.nmsgs);
    if (status != 0) return status;
    for (std::uint32_t i = 0; i < request.nmsgs; ++i) {
        // The length is taken from the message, because given[i].len of a length-first read is
        // only the room the caller offers.
        if (messages[i].read && !copy_out(given[i].buf, messages[i].data, messages[i].length)) return -EFAULT;
    }
    return static_cast<long>(request.nmsgs);
}

}  // namespace

bool copy_in(void* to, const void* from, std::size_t size) { return memory_copy(to, from, size, true); }
bool copy_out(void* to, const void* from, std::size_t size) { return memory_copy(to, from, size, false); }
// The three belong together: file_copy reopens with the function and context given for this file.
// A negative file turns later copies to this process's own memory. No lock guards them, so no copy
// may be running during the change.
void copy_through(int file, MemoryReopen reopen, void* context) {
    memory_file = file;
    reopen_memory = reopen;
    reopen_context = context;
}

std::uint64_t functionality() {
    // PEC is taken out because device_ioctl refuses to turn it on.
    return I2C_FUNC_I2C | (I2C_FUNC_SMBUS_EMUL_ALL & ~static_cast<std::uint64_t>(I2C_FUNC_SMBUS_PEC));
}

long device_ioctl(Device& device, unsigned long request, unsigned long arg, Transport& transport) {
    switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            // Both requests only store the address; nothing is sent to the device.
            if (arg > max_seven_bit) return -EINVAL;
            device.address = static_cast<std::uint16_t>(arg);
            return 0;
        case I2C_TENBIT:
        case I2C_PEC:
            // The adapter has neither; turning them off is fine.
            return arg == 0 ? 0 : -EOPNOTSUPP;
        case I2C_FUNCS: {
            unsigned long funcs = static_cast<unsigned long>(functionality());
            return copy_out(reinterpret_cast<void*>(arg), &funcs, sizeof funcs) ? 0 : -EFAULT;
        }
        case I2C_RETRIES:
            // The number is accepted but not kept, so it has no effect on transfers.
            return 0;
        case I2C_TIMEOUT: {
            if (arg > INT_MAX) return -EINVAL;
            // An arg of 100 gives 1000 ms. The product is made in 64 bits because the largest arg
            // gives 21,474,836,470 ms, which is then held at UINT32_MAX.
            const std::uint64_t ms = static_cast<std::uint64_t>(arg) * timeout_unit_ms;
            device.timeout_ms = ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
            return 0;
        }
        case I2C_RDWR:
            return rdwr_ioctl(arg, transport);
        case I2C_SMBUS:
            return smbus_ioctl(device, arg, transport);
        default:
            return -ENOTTY;
    }
}

long device_read(Device& device, void* buffer, std::size_t count, Transport& transport) {
    // A longer read is cut to 8192 bytes, not refused, and the caller learns it from the returned
    // count. The cut also makes the count fit the 16-bit length below.
    if (count > max_message) count = max_message;
    std::uint8_t data[max_message];
    Message message;
    message.address = device.address;
    message.read = true;
    message.data = data;
    message.length = static_cast<std::uint16_t>(count);
    int status = transport.transfer(&message, 1);
    if (status != 0) return status;
    // The device has already given its bytes by now, so a bad buffer loses them.
    if (!copy_out(buffer, data, count)) return -EFAULT;
    return static_cast<long>(count);
}

long device_write(Device& device, const void* buffer, std::size_t count, Transport& transport) {
    if (count > max_message) count = max_message;
    std::uint8_t data[max_message];
    // Copied before the transfer, so that a bad buffer sends nothing to the device.
    if (!copy_in(data, buffer, count)) return -EFAULT;
    Message message;
    message.address = device.address;
    message.data = data;
    message.length = static_cast<std::uint16_t>(count);
    int status = transport.transfer(&message, 1);
    if (status != 0) return status;
    return static_cast<long>(count);
}

}  // namespace i2cdev
