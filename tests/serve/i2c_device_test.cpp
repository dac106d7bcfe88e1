// The preload library's device: each ioctl and plain read()/write() as the messages the
// kernel's i2c-dev and SMBus emulation would put on the bus, the answers copied back, and
// every argument a program can pass either served or refused with the adapter's errno.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "i2cdev/i2c_device.h"

namespace {

// Records each transaction as text ("w20:06 r20:1"); a read gives 0xA0, 0xA1, ...
struct RecordingTransport final : i2cdev::Transport {
    // One entry per call of transfer, so a test that finds a single entry knows that its messages
    // went out together as one transaction.
    std::vector<std::string> transactions;
    // Returned from each transfer: 0 for success, or a negative errno to play a failing bus. The
    // read buffers are filled either way, which lets a test notice data copied back after a
    // failure.
    int answer = 0;
    int transfer(i2cdev::Message* messages, std::size_t count) override {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "%s%c%02x:", i == 0 ? "" : " ", messages[i].read ? 'r' : 'w',
                          messages[i].address);
            text += head;
            // Has to be tested before the plain read: such a message is a read too, but its length
            // is known only once the chip has sent the count.
            if (messages[i].length_first) {
                // A block of two: the count, then its bytes.
                text += "n";
                messages[i].data[0] = 2;
                messages[i].data[1] = 0xB0;
                messages[i].data[2] = 0xB1;
                // The count byte plus the two that follow it; the transport reports the real
                // length through the message.
                messages[i].length = 3;
            } else if (messages[i].read) {
                text += std::to_string(messages[i].length);
                for (std::uint16_t b = 0; b < messages[i].length; ++b) messages[i].data[b] = static_cast<std::uint8_t>(0xA0 + b);
            } else {
                // Bytes appear in bus order with dots between them, so the word 0x1234, sent low
                // byte first, reads "34.12".
                for (std::uint16_t b = 0; b < messages[i].length; ++b) {
                    char byte[4];
                    std::snprintf(byte, sizeof byte, "%s%02x", b == 0 ? "" : ".", messages[i].data[b]);
                    text += byte;
                }
            }
        }
        transactions.push_back(text);
        return answer;
    }
};

// Wraps the arguments in the kernel's request struct and passes its address as the ioctl argument,
// the way a program does. The result is the device's own: 0 or a negative errno, not -1 with errno
// set.
long smbus(i2cdev::Device& device, RecordingTransport& transport, std::uint8_t read_write, std::uint8_t command,
           std::uint32_t size, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data request{read_write, command, size, data};
    return i2cdev::device_ioctl(device, I2C_SMBUS, reinterpret_cast<unsigned long>(&request), transport);
}

struct SmbusCase {
    const char* name;
    std::uint8_t read_write;
    std::uint32_t size;
    // 0 leaves the word 0x1234 in the union instead of a block.
    std::uint8_t block0;  // data.block[0] going in (the length of a block)
    const char* messages;
    // 0 means that the data is not checked after the call.
    std::uint16_t after;  // what data.byte or data.word holds after a read
};

// Runs each SMBus size through the ioctl and compares the bus text. A write sends the command and
// its data in one message; a read with a command needs a write of 0x06 and then a read, both
// within one transaction. The two process calls are marked as writes but still bring an answer
// back.
TEST(I2cDevice, SmbusTransfersBecomeTheKernelsMessages) {
    const std::vector<SmbusCase> cases = {
        {"quick write", I2C_SMBUS_WRITE, I2C_SMBUS_QUICK, 0, "w20:", 0},
        {"quick read", I2C_SMBUS_READ, I2C_SMBUS_QUICK, 0, "r20:0", 0},
        {"byte write", I2C_SMBUS_WRITE, I2C_SMBUS_BYTE, 0, "w20:06", 0},
        {"byte read", I2C_SMBUS_READ, I2C_SMBUS_BYTE, 0, "r20:1", 0xA0},
        {"byte data write", I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, 0, "w20:06.34", 0},
        {"byte data read", I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, 0, "w20:06 r20:1", 0xA0},
        {"word write", I2C_SMBUS_WRITE, I2C_SMBUS_WORD_DATA, 0, "w20:06.34.12", 0},
        {"word read", I2C_SMBUS_READ, I2C_SMBUS_WORD_DATA, 0, "w20:06 r20:2", 0xA1A0},
        {"process call", I2C_SMBUS_WRITE, I2C_SMBUS_PROC_CALL, 0, "w20:06.34.12 r20:2", 0xA1A0},
        {"block write", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, 2, "w20:06.02.34.12", 0},
        {"block read", I2C_SMBUS_READ, I2C_SMBUS_BLOCK_DATA, 0, "w20:06 r20:n", 0xB002},
        {"block process call", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_PROC_CALL, 2, "w20:06.02.34.12 r20:n", 0xB002},
        {"I2C block write", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA, 2, "w20:06.34.12", 0},
        {"I2C block read", I2C_SMBUS_READ, I2C_SMBUS_I2C_BLOCK_DATA, 3, "w20:06 r20:3", 0},
        {"I2C block read, old size", I2C_SMBUS_READ, I2C_SMBUS_I2C_BLOCK_BROKEN, 3, "w20:06 r20:32", 0},
    };
    for (const SmbusCase& c : cases) {
        i2cdev::Device device;
        device.address = 0x20;
        RecordingTransport transport;
        i2c_smbus_data data{};
        // byte, word and block share their storage, so on a little-endian machine this also sets
        // byte to 0x34. The block read goes in with 0x34 = 52 as its first byte and must still
        // succeed, because its length comes from the chip.
        data.word = 0x1234;
        // Replaces the word by a block: the length first, then the same two bytes, so the messages
        // show 34.12 here as well. For the I2C block reads only the length matters. The old size
        // ignores it and asks for 32 bytes although 3 was given.
        if (c.block0 != 0) {
            data.block[0] = c.block0;
            data.block[1] = 0x34;
            data.block[2] = 0x12;
        }
        EXPECT_EQ(smbus(device, transport, c.read_write, 0x06, c.size, &data), 0) << c.name;
        ASSERT_EQ(transport.transactions.size(), 1u) << c.name;
        EXPECT_EQ(transport.transactions[0], c.messages) << c.name;
        if (c.after != 0) {
            // A byte read replaces just the low byte of the union. Compared as a word it would
            // give 0x12A0, with the 0x12 left from before the call, so the byte sizes look at
            // data.byte alone. For a word, A0 arrives first and is the low half: 0xA1A0. A block
            // read leaves the count 2 and then B0, which reads as 0xB002.
            const bool byte = c.size == I2C_SMBUS_BYTE || c.size == I2C_SMBUS_BYTE_DATA;
            EXPECT_EQ(byte ? data.byte : data.word, c.after) << c.name;
        }
    }
}

// In this transfer the length is the caller's and does not travel on the bus. It stays in
// block[0], the chip's bytes start at block[1], and block[3], past the two requested, keeps its
// zero.
TEST(I2cDevice, AnI2cBlockReadFillsTheBlockAfterItsLength) {
    i2cdev::Device device;
    RecordingTransport transport;
    i2c_smbus_data data{};
    data.block[0] = 2;
    ASSERT_EQ(smbus(device, transport, I2C_SMBUS_READ, 0, I2C_SMBUS_I2C_BLOCK_DATA, &data), 0);
    EXPECT_EQ(data.block[0], 2);
    EXPECT_EQ(data.block[1], 0xA0);
    EXPECT_EQ(data.block[2], 0xA1);
    EXPECT_EQ(data.block[3], 0x00);
}

struct RefusedCase {
    const char* name;
    std::uint8_t read_write;
    std::uint32_t size;
    std::uint8_t block0;
    long result;
};

// A block holds at most 32 bytes, so 33 is the first length refused; size 9 is one above the
// highest defined, and read_write knows just 0 and 1. The checks come before the bus: no
// transaction may be recorded for a refused request.
TEST(I2cDevice, SmbusRequestsOutsideTheAdapterAreRefused) {
    const std::vector<RefusedCase> cases = {
        {"unknown size", I2C_SMBUS_READ, 9, 0, -EINVAL},
        {"read_write 2", 2, I2C_SMBUS_BYTE, 0, -EINVAL},
        {"block write of 33", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, 33, -EINVAL},
        {"block process call of 33", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_PROC_CALL, 33, -EINVAL},
        {"I2C block read of 33", I2C_SMBUS_READ, I2C_SMBUS_I2C_BLOCK_DATA, 33, -EINVAL},
        {"I2C block write of 33", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA, 33, -EINVAL},
    };
    for (const RefusedCase& c : cases) {
        i2cdev::Device device;
        RecordingTransport transport;
        i2c_smbus_data data{};
        data.block[0] = c.block0;
        EXPECT_EQ(smbus(device, transport, c.read_write, 0, c.size, &data), c.result) << c.name;
        EXPECT_TRUE(transport.transactions.empty()) << c.name;
    }
}

TEST(I2cDevice, TheTransportsErrorIsTheCallsAndNothingIsCopiedBack) {
    i2cdev::Device device;
    RecordingTransport transport;
    transport.answer = -ENXIO;
    i2c_smbus_data data{};
    // The recorder writes 0xA0 into the message even when it answers with an error. Finding 0x5A
    // here afterwards shows that the device keeps the message's bytes apart from the caller's
    // until the transfer has succeeded.
    data.byte = 0x5A;
    EXPECT_EQ(smbus(device, transport, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, &data), -ENXIO);
    EXPECT_EQ(data.byte, 0x5A);
}

// Builds one message for I2C_RDWR. It stores just the pointer, so the buffer must outlive the
// ioctl call.
i2c_msg msg(std::uint16_t address, std::uint16_t flags, std::uint16_t length, std::uint8_t* buffer) {
    i2c_msg m{};
    m.addr = address;
    m.flags = flags;
    m.len = length;
    m.buf = buffer;
    return m;
}

struct RdwrCase {
    const char* name;
    std::vector<std::uint16_t> addresses;  // one message each: a write of 0x06, then alternately a read of 2
    const char* messages;
};

// Each message keeps its own address, as an adapter puts it on the bus after its repeated
// start; the device set by I2C_SLAVE plays no part.
TEST(I2cDevice, RdwrIsOneTransactionWithEachMessagesAddress) {
    const std::vector<RdwrCase> cases = {
        {"one address", {0x20, 0x20}, "w20:06 r20:2"},
        {"write one chip, read another", {0x20, 0x21}, "w20:06 r21:2"},
        {"back to the first", {0x21, 0x20, 0x21}, "w21:06 r20:2 w21:06"},
        {"every address its own", {0x00, 0x7F, 0x20, 0x27}, "w00:06 r7f:2 w20:06 r27:2"},
    };
    for (const RdwrCase& c : cases) {
        i2cdev::Device device;
        // Differs from every address in the cases, so a message sent to the device's own address
        // would show in the text. It must also be unchanged at the end.
        device.address = 0x50;
        RecordingTransport transport;
        std::uint8_t command = 0x06;
        // Room for two reads of two bytes. Messages with an odd index read, and index i uses in[i
        // / 2], so 1 and 3 fit; a case of six or more messages would need a larger array.
        std::uint8_t in[2][2] = {};
        std::vector<i2c_msg> messages;
        for (std::size_t i = 0; i < c.addresses.size(); ++i) {
            messages.push_back(i % 2 == 0 ? msg(c.addresses[i], 0, 1, &command) : msg(c.addresses[i], I2C_M_RD, 2, in[i / 2]));
        }
        i2c_rdwr_ioctl_data request{messages.data(), static_cast<__u32>(messages.size())};
        // I2C_RDWR answers with the number of messages carried out, not with 0 and not with a byte
        // count.
        EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport),
                  static_cast<long>(messages.size()))
            << c.name;
        ASSERT_EQ(transport.transactions.size(), 1u) << c.name;
        EXPECT_EQ(transport.transactions[0], c.messages) << c.name;
        // The second message is a read in each of the cases, so the first buffer is filled in all
        // of them.
        EXPECT_EQ(in[0][0], 0xA0) << c.name;
        EXPECT_EQ(in[0][1], 0xA1) << c.name;
        EXPECT_EQ(device.address, 0x50) << c.name;
    }
}

// The recorded text shows that both messages were handed to the transport. The refusal belongs to
// the transaction as a whole: the caller gets no partial count, and its buffer keeps 0x11 and
// 0x22.
TEST(I2cDevice, RdwrToTwoAddressesThatOneDoesNotAcknowledgeFailsWithEnxioAndCopiesNothing) {
    i2cdev::Device device;
    RecordingTransport transport;
    transport.answer = -ENXIO;
    std::uint8_t command = 0x00;
    std::uint8_t in[2] = {0x11, 0x22};
    i2c_msg messages[2] = {msg(0x20, 0, 1, &command), msg(0x21, I2C_M_RD, 2, in)};
    i2c_rdwr_ioctl_data request{messages, 2};
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport), -ENXIO);
    EXPECT_EQ(transport.transactions, std::vector<std::string>{"w20:00 r21:2"});
    EXPECT_EQ(in[0], 0x11);
    EXPECT_EQ(in[1], 0x22);
}

TEST(I2cDevice, RdwrReceiveLengthReadsTheCountAndItsBytes) {
    i2cdev::Device device;
    RecordingTransport transport;
    std::uint8_t command = 0x00;
    // On entry the first byte tells how many bytes come in addition to the block itself; after the
    // call the same place holds the count from the chip. The buffer has to take the count and up
    // to 32 bytes, 33 in all.
    std::uint8_t in[34] = {1};  // one byte after the count: no PEC
    i2c_msg messages[2] = {msg(0x20, 0, 1, &command), msg(0x20, I2C_M_RD | I2C_M_RECV_LEN, sizeof in, in)};
    i2c_rdwr_ioctl_data request{messages, 2};
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport), 2);
    ASSERT_EQ(transport.transactions.size(), 1u);
    EXPECT_EQ(transport.transactions[0], "w20:00 r20:n");
    EXPECT_EQ(in[0], 2);
    EXPECT_EQ(in[1], 0xB0);
    EXPECT_EQ(in[2], 0xB1);
    // The first call left the chip's count here, so a request that is used again must have this
    // byte written anew.
    in[0] = 2;  // a PEC byte after the block
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport), -EOPNOTSUPP);
}

TEST(I2cDevice, RdwrArgumentsOutsideTheAdapterAreRefused) {
    std::uint8_t buffer[8] = {};
    struct Case {
        const char* name;
        std::vector<i2c_msg> messages;
        long result;
    };
    // -EINVAL answers a malformed request, such as too many messages (the limit is 42), a length
    // out of range or an address above 0x7F. -EOPNOTSUPP answers a well-formed request for
    // something this adapter does not offer. The bad address in second place shows that the whole
    // list is checked before anything is sent.
    const std::vector<Case> cases = {
        {"no messages", {}, -EINVAL},
        {"43 messages", std::vector<i2c_msg>(43, msg(0x20, 0, 0, buffer)), -EINVAL},
        {"a message over 8192", {msg(0x20, I2C_M_RD, 8193, buffer)}, -EINVAL},
        {"two of 8192", {msg(0x20, I2C_M_RD, 8192, nullptr), msg(0x20, I2C_M_RD, 1, buffer)}, -EINVAL},
        {"10-bit", {msg(0x20, I2C_M_TEN, 1, buffer)}, -EOPNOTSUPP},
        {"receive length, short buffer", {msg(0x20, I2C_M_RD | I2C_M_RECV_LEN, 1, buffer)}, -EINVAL},
        {"receive length, a write", {msg(0x20, I2C_M_RECV_LEN, 40, buffer)}, -EINVAL},
        {"no start", {msg(0x20, 0, 1, buffer), msg(0x20, I2C_M_NOSTART, 1, buffer)}, -EOPNOTSUPP},
        {"ignore nack", {msg(0x20, I2C_M_IGNORE_NAK, 1, buffer)}, -EOPNOTSUPP},
        {"address 0x80", {msg(0x80, 0, 1, buffer)}, -EINVAL},
        {"address 0x80 second", {msg(0x20, 0, 1, buffer), msg(0x80, 0, 1, buffer)}, -EINVAL},
    };
    for (const Case& c : cases) {
        i2cdev::Device device;
        RecordingTransport transport;
        // A copy, because the cases are constant and the request struct takes a pointer to
        // messages that may be modified.
        std::vector<i2c_msg> messages = c.messages;
        i2c_rdwr_ioctl_data request{messages.empty() ? nullptr : messages.data(), static_cast<__u32>(messages.size())};
        EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport), c.result)
            << c.name;
        EXPECT_TRUE(transport.transactions.empty()) << c.name;
    }
}

// Memory that is not there: a page mapped and then unmapped.
void* missing_memory() {
    long page = ::sysconf(_SC_PAGESIZE);
    // Asking the kernel for a page gives an address that is well formed and aligned; once
    // unmapped, an access there faults. A null pointer would not do as well, since code may test
    // for null on its own.
    void* p = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::munmap(p, static_cast<std::size_t>(page));
    return p;
}

TEST(I2cDevice, BadPointersGiveEfaultNotACrash) {
    void* bad = missing_memory();
    const unsigned long bad_arg = reinterpret_cast<unsigned long>(bad);
    i2cdev::Device device;
    RecordingTransport transport;
    // A pointer can be bad at several depths: the ioctl argument itself, the data or message list
    // it points to, or the buffer of a single message. Each must end in -EFAULT, and the process
    // must survive.
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_FUNCS, bad_arg, transport), -EFAULT);
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_SMBUS, bad_arg, transport), -EFAULT);
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, bad_arg, transport), -EFAULT);
    EXPECT_EQ(smbus(device, transport, I2C_SMBUS_WRITE, 0, I2C_SMBUS_BYTE_DATA, static_cast<i2c_smbus_data*>(bad)), -EFAULT);
    // For a write the bytes have to be fetched before the transfer, so a bad buffer stops it with
    // nothing on the bus.
    i2c_msg messages[1] = {msg(0x20, 0, 4, static_cast<std::uint8_t*>(bad))};
    i2c_rdwr_ioctl_data request{messages, 1};
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport), -EFAULT);
    i2c_rdwr_ioctl_data bad_list{static_cast<i2c_msg*>(bad), 1};
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&bad_list), transport), -EFAULT);
    EXPECT_EQ(i2cdev::device_write(device, bad, 2, transport), -EFAULT);
    EXPECT_EQ(i2cdev::device_read(device, bad, 2, transport), -EFAULT);
    // Only the read reached the bus: its bytes had nowhere to go afterwards.
    EXPECT_EQ(transport.transactions.size(), 1u);
}

TEST(I2cDevice, PlainReadAndWriteGoToTheSlaveAddress) {
    i2cdev::Device device;
    RecordingTransport transport;
    // Stores the address that later read and write calls use; the setting itself causes no bus
    // traffic, as the count of two transactions below shows.
    EXPECT_EQ(i2cdev::device_ioctl(device, I2C_SLAVE, 0x23, transport), 0);
    std::uint8_t out[2] = {0x02, 0x55};
    std::uint8_t in[3] = {};
    // Plain calls return the number of bytes moved, like read() and write() on a file, and each is
    // a transaction of its own with no repeated start between them.
    EXPECT_EQ(i2cdev::device_write(device, out, 2, transport), 2);
    EXPECT_EQ(i2cdev::device_read(device, in, 3, transport), 3);
    ASSERT_EQ(transport.transactions.size(), 2u);
    EXPECT_EQ(transport.transactions[0], "w23:02.55");
    EXPECT_EQ(transport.transactions[1], "r23:3");
    EXPECT_EQ(in[2], 0xA2);
}

TEST(I2cDevice, TimeoutSetsTheReplysTimeLimitInTensOfMilliseconds) {
    struct Case {
        unsigned long arg;
        long result;
        std::uint32_t timeout_ms;
    };
    // The argument counts units of 10 ms, so 25 becomes 250. 0x7FFFFFFF times 10 is over 32 bits
    // and is held at 0xFFFFFFFF instead of wrapping to a short limit. 0x80000000 is refused and
    // leaves the default of 1000 in place.
    const std::vector<Case> cases = {
        {25, 0, 250}, {0, 0, 0}, {1, 0, 10}, {0x7FFFFFFFul, 0, 0xFFFFFFFFu}, {0x80000000ul, -EINVAL, 1000},
    };
    for (const Case& c : cases) {
        i2cdev::Device device;
        RecordingTransport transport;
        EXPECT_EQ(device.timeout_ms, 1000u) << "a kernel adapter's default";
        EXPECT_EQ(i2cdev::device_ioctl(device, I2C_TIMEOUT, c.arg, transport), c.result) << c.arg;
        EXPECT_EQ(device.timeout_ms, c.timeout_ms) << c.arg;
    }
}

TEST(I2cDevice, SettingsAsAnAdapterWithoutTenBitOrPec) {
    struct Case {
        unsigned long request;
        unsigned long arg;
        long result;
    };
    // 0x7F is the highest 7-bit address, and the forced variant keeps to the same range. Switching
    // ten-bit addressing or PEC off asks for what is already so and succeeds; switching either on
    // is refused. A request that is not an I2C one gets -ENOTTY, the usual answer for an ioctl a
    // device does not know.
    const std::vector<Case> cases = {
        {I2C_SLAVE, 0x7F, 0},       {I2C_SLAVE, 0x80, -EINVAL},  {I2C_SLAVE_FORCE, 0x20, 0},
        {I2C_SLAVE_FORCE, 0x3FF, -EINVAL}, {I2C_TENBIT, 0, 0},   {I2C_TENBIT, 1, -EOPNOTSUPP},
        {I2C_PEC, 0, 0},            {I2C_PEC, 1, -EOPNOTSUPP},   {I2C_RETRIES, 3, 0},
        {I2C_TIMEOUT, 10, 0},       {0x5401 /* TCGETS */, 0, -ENOTTY},
    };
    for (const Case& c : cases) {
        i2cdev::Device device;
        RecordingTransport transport;
        EXPECT_EQ(i2cdev::device_ioctl(device, c.request, c.arg, transport), c.result) << std::hex << c.request << " " << c.arg;
    }
    unsigned long funcs = 0;
    i2cdev::Device device;
    RecordingTransport transport;
    ASSERT_EQ(i2cdev::device_ioctl(device, I2C_FUNCS, reinterpret_cast<unsigned long>(&funcs), transport), 0);
    // Programs read this mask to choose their transfers, so each bit stands for a size served
    // above. The comparison is exact: a bit for ten-bit addresses or PEC would fail it, in line
    // with the refusals in the table.
    const unsigned long served = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
                                 I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_PROC_CALL | I2C_FUNC_SMBUS_BLOCK_DATA |
                                 I2C_FUNC_SMBUS_BLOCK_PROC_CALL | I2C_FUNC_SMBUS_I2C_BLOCK;
    EXPECT_EQ(funcs, served);
}

}  // namespace
