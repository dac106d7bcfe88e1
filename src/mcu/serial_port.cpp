/*
 * Bytes pass both ways through simavr's IRQs: install hooks the output IRQ, whose bytes gather
 * until a newline defers the line as a kernel event, and keeps the input IRQ that receive raises.
 */
#include "mcu/serial_port.h"

#include "mcu/avr_mcu.h"
#include "mcu/simavr.h"

namespace mcu {

namespace {

// UART0's registers, at the same data addresses on the megaAVRs that the bench runs.
constexpr std::uint16_t ucsr0a = 0xC0;
constexpr std::uint16_t ubrr0l = 0xC4;
constexpr std::uint16_t ubrr0h = 0xC5;
constexpr std::uint8_t u2x0 = 0x02;
constexpr std::uint64_t frame_bits = 10;

}  // namespace

// Only the reference is kept: the MCU has no simavr core until its make runs, which then calls
// install.
SerialPort::SerialPort(AvrMcu& mcu) : mcu_(mcu) {}

bool SerialPort::install(std::string& problem) {
    avr_t* avr = mcu_.avr();
    std::uint32_t flags = 0;
    if (avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags) != 0) {
        problem = "simavr gives this MCU no UART0";
        return false;
    }
    // The other flags go back as simavr had them.
    flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), &SerialPort::byte_written, this);
    input_ = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    return true;
}

SimTime SerialPort::frame_time() const {
    const avr_t* avr = mcu_.avr();
    const std::uint64_t divisor = (avr->data[ubrr0h] & 0x0Fu) << 8 | avr->data[ubrr0l];
    // At 16 MHz with UBRR0 at 103 and U2X0 clear, a bit takes 16 * 104 = 1664 cycles and a frame
    // 16640, or 1.04 ms.
    const std::uint64_t per_bit = ((avr->data[ucsr0a] & u2x0) != 0 ? 8 : 16) * (divisor + 1);
    return mcu_.cycles_time(frame_bits * per_bit);
}

void SerialPort::receive(std::uint8_t byte) { avr_raise_irq(input_, byte); }

void SerialPort::byte_written(avr_irq_t*, std::uint32_t value, void* param) {
    SerialPort& port = *static_cast<SerialPort*>(param);
    const char c = static_cast<char>(value & 0xFF);
    if (c == '\r') return;
    if (c != '\n') {
        port.line_ += c;
        return;
    }
    // An empty line goes out too; text without a newline stays in line_.
    port.mcu_.defer_serial_line(port.line_);
    port.line_.clear();
}

}  // namespace mcu
