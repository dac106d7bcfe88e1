// Fuzzing of both ends of mcp23016-bench serve's socket. The first byte picks the end:
// - even: the server's request decoding. The rest is a list of requests (a 16-bit length,
//   then the body) handled in turn by a served board with the chip linked in: every request
//   gets a reply with one of the protocol's statuses, a transfer's reply holds exactly the
//   bytes it read, and nothing crashes.
// - odd: the preload library's ioctl argument handling. The rest is a list of calls on a
//   device (I2C_RDWR message lists of any length and flags, SMBus transfers of any size and
//   block length, plain reads and writes, the settings); whatever the device passes on must
//   encode as a request that the server's decoder accepts, and every call answers a result
//   or an errno of its own.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "i2cdev/i2c_device.h"
#include "i2cdev/transfer_encoding.h"
#include "serve/served_board.h"
#include "serve/transfer_request.h"
#include "served_fuzz_board.h"
#include "wire/wire_protocol.h"

namespace {

const char* const target = "serve fuzzer";

void check(bool ok, const char* what, long long a = 0, long long b = 0) { fuzz::check(ok, target, what, a, b); }

using fuzz::Input;

void fuzz_server(Input input) {
    // No clock output: a wait then costs a few events per sampling, not two per clock.
    fuzz::ServedFuzzBoard board(
        target, "chip U1 address 0x20 GENERATE_TPCLKOUT=0\nchip U2 address 0x21 GENERATE_TPCLKOUT=0\nset U1.GP0 0xFF\n");
    serve::ServedBoard& served = board.served;
    while (!input.empty()) {
        std::size_t length = input.u16() % (wire::max_body + 1);
        if (length > input.size) length = input.size;
        const std::uint8_t* body = input.data;
        input.data += length;
        input.size -= length;
        serve::ServedBoard::Reply reply = served.handle(body, length);
        check(!reply.body.empty(), "a reply without a status");
        check(reply.body.size() <= wire::max_body, "a reply longer than a frame", static_cast<long long>(reply.body.size()));
        const std::uint8_t answer = reply.body[0];
        check(answer <= wire::status_expect_failed, "a status the protocol does not have", answer);
        check(reply.wait_until < 0, "a wait held back in stepped time");
        if (length > 0 && body[0] == wire::kind_transfer) {
            serve::TransferRequest request;
            std::string reason;
            const bool valid = serve::decode_transfer(body + 1, length - 1, request, reason);
            check(valid == (answer != wire::status_refused), "a transfer refused or served against its decoding");
            if (answer == wire::status_ok) {
                const std::size_t least = 1 + request.read_total;
                const std::size_t most = least + request.length_first_reads * wire::max_block;
                check(reply.body.size() >= least && reply.body.size() <= most, "a reply without the bytes read",
                      static_cast<long long>(reply.body.size()), static_cast<long long>(least));
            }
        }
        if (reply.quit) break;
    }
    served.close();
}

// Checks every message list against the wire and the server's decoder, then answers from
// the input: the bytes read, or an adapter's error.
struct CheckingTransport final : i2cdev::Transport {
    Input* input = nullptr;
    int transfer(i2cdev::Message* messages, std::size_t count) override {
        static std::uint8_t body[wire::max_body];
        std::size_t size = 0;
        check(i2cdev::encode_transfer(messages, count, body, sizeof body, size), "a message list the wire cannot carry",
              static_cast<long long>(count));
        serve::TransferRequest request;
        std::string reason;
        check(serve::decode_transfer(body + 1, size - 1, request, reason), "a message list the server refuses");
        check(request.messages.size() == count, "messages lost on the way");
        const std::uint8_t how = input->byte();
        if (how % 8 == 1) return -ENXIO;
        if (how % 8 == 2) return -ETIMEDOUT;
        for (std::size_t i = 0; i < count; ++i) {
            if (!messages[i].read) continue;
            if (messages[i].length_first) {
                // A count the chip's register happens to hold, in range or not.
                const std::uint8_t more = static_cast<std::uint8_t>(input->byte() % (wire::max_block + 2));
                if (more < 1 || more > wire::max_block) return -EPROTO;
                messages[i].data[0] = more;
                messages[i].length = static_cast<std::uint16_t>(1 + more);
                for (std::uint16_t b = 1; b < messages[i].length; ++b) messages[i].data[b] = input->byte();
                continue;
            }
            for (std::uint16_t b = 0; b < messages[i].length; ++b) messages[i].data[b] = input->byte();
        }
        return 0;
    }
};

void check_result(long result) {
    if (result >= 0) return;
    const long error = -result;
    check(error == EINVAL || error == EOPNOTSUPP || error == EFAULT || error == ENOTTY || error == ENXIO ||
              error == ETIMEDOUT || error == EPROTO,
          "an errno no adapter gives", error);
}

const unsigned long settings[] = {I2C_SLAVE, I2C_SLAVE_FORCE, I2C_TENBIT, I2C_PEC, I2C_RETRIES, I2C_TIMEOUT, 0x5401};

void fuzz_device(Input input) {
    i2cdev::Device device;
    CheckingTransport transport;
    transport.input = &input;
    while (!input.empty()) {
        switch (input.byte() % 6) {
            case 0: {
                const unsigned long request = settings[input.byte() % (sizeof settings / sizeof settings[0])];
                check_result(i2cdev::device_ioctl(device, request, input.u32(), transport));
                break;
            }
            case 1: {
                unsigned long funcs = 0;
                check(i2cdev::device_ioctl(device, I2C_FUNCS, reinterpret_cast<unsigned long>(&funcs), transport) == 0,
                      "I2C_FUNCS failed");
                break;
            }
            case 2: {
                const std::size_t count = input.byte() % 48;
                std::vector<i2c_msg> messages(count);
                std::vector<std::vector<std::uint8_t>> buffers(count);
                for (std::size_t i = 0; i < count; ++i) {
                    messages[i].addr = input.byte() % 2 == 0 ? 0x20 : input.u16();
                    messages[i].flags = input.byte() % 2 == 0 ? static_cast<__u16>(input.byte() & I2C_M_RD) : input.u16();
                    messages[i].len = static_cast<__u16>(input.u16() % 9000);
                    buffers[i].resize(messages[i].len);
                    for (std::uint8_t& b : buffers[i]) b = input.byte();
                    messages[i].buf = buffers[i].data();
                }
                i2c_rdwr_ioctl_data request{count == 0 ? nullptr : messages.data(), static_cast<__u32>(count)};
                check_result(i2cdev::device_ioctl(device, I2C_RDWR, reinterpret_cast<unsigned long>(&request), transport));
                break;
            }
            case 3: {
                i2c_smbus_data data{};
                for (std::uint8_t& b : data.block) b = input.byte();
                const std::uint8_t read_write = input.byte() % 3;
                const std::uint8_t command = input.byte();
                const std::uint32_t size = input.byte() % 2 == 0 ? input.byte() % 10u : input.u32();
                i2c_smbus_ioctl_data request{read_write, command, size, input.byte() % 16 == 0 ? nullptr : &data};
                check_result(i2cdev::device_ioctl(device, I2C_SMBUS, reinterpret_cast<unsigned long>(&request), transport));
                break;
            }
            case 4: {
                std::vector<std::uint8_t> buffer(input.u16() % 9000);
                const long result = i2cdev::device_read(device, buffer.data(), buffer.size(), transport);
                check_result(result);
                check(result < 0 || static_cast<std::size_t>(result) <= buffer.size(), "read more than asked");
                break;
            }
            default: {
                std::vector<std::uint8_t> buffer(input.u16() % 9000);
                for (std::uint8_t& b : buffer) b = input.byte();
                check_result(i2cdev::device_write(device, buffer.data(), buffer.size(), transport));
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    if (input.byte() % 2 == 0) fuzz_server(input);
    else fuzz_device(input);
    return 0;
}
