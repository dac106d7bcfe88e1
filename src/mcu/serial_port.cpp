#include "mcu/serial_port.h"

#include "mcu/mcu_view.h"
#include "mcu/simavr.h"

namespace mcu {

namespace {

// UART0's registers and bits, at the same data addresses on the megaAVRs that the bench runs.
constexpr std::uint16_t ucsr0a = 0xC0;
constexpr std::uint16_t ucsr0b = 0xC1;
constexpr std::uint16_t ucsr0c = 0xC2;
constexpr std::uint16_t ubrr0l = 0xC4;
constexpr std::uint16_t ubrr0h = 0xC5;
constexpr std::uint16_t udr0 = 0xC6;
constexpr std::uint8_t txen0 = 0x08;      // UCSR0B
constexpr std::uint8_t u2x0 = 0x02;       // UCSR0A
constexpr std::uint8_t ucsz02 = 0x04;     // UCSR0B
constexpr std::uint8_t ucsz0_shift = 1;   // UCSR0C: UCSZ01 and UCSZ00
constexpr std::uint8_t ucsz0_bits = 0x03;
constexpr std::uint8_t usbs0 = 0x08;      // UCSR0C
constexpr std::uint8_t upm01 = 0x20;      // UCSR0C: parity on, even or odd
constexpr std::uint8_t ubrr0h_bits = 0x0F;

// Data bits by UCSZ02:UCSZ01:UCSZ00; the reserved settings are taken as eight.
constexpr std::uint64_t data_bits[8] = {5, 6, 7, 8, 8, 8, 8, 9};

}  // namespace

SerialPort::SerialPort(McuView& mcu) : mcu_(mcu) {}

bool SerialPort::install(std::string& problem) {
    avr_t* avr = mcu_.avr();
    std::uint32_t flags = 0;
    if (avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags) != 0) {
        problem = "simavr gives this MCU no UART0";
        return false;
    }
    for (avr_io_t* io = avr->io_port; io != nullptr; io = io->next) {
        if (io->irq_ioctl_get == static_cast<std::uint32_t>(AVR_IOCTL_UART_GETIRQ('0'))) uart_ = reinterpret_cast<avr_uart_t*>(io);
    }
    if (uart_ == nullptr) {
        problem = "simavr's UART0 of this MCU is not among its modules";
        return false;
    }
    flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), &SerialPort::byte_written, this);
    input_ = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    const std::uint16_t frame_registers[] = {ucsr0a, ucsr0b, ucsr0c, ubrr0l, ubrr0h};
    std::size_t h = 0;
    for (std::uint16_t address : frame_registers) {
        auto& io = avr->io[AVR_DATA_TO_IO(address)];
        hooks_[h++] = Hook{address, io.w.c, io.w.param};
        io.w.c = &SerialPort::register_written;
        io.w.param = this;
    }
    // In place of simavr's transmitter, which UDR0's writes start.
    auto& data = avr->io[AVR_DATA_TO_IO(udr0)];
    data.w.c = &SerialPort::data_written;
    data.w.param = this;
    uart_->cycles_per_byte = frame_cycles();
    return true;
}

std::uint64_t SerialPort::frame_bits() const {
    const std::uint8_t* data = mcu_.avr()->data;
    const std::uint8_t size = static_cast<std::uint8_t>((data[ucsr0b] & ucsz02) | (data[ucsr0c] >> ucsz0_shift & ucsz0_bits));
    const std::uint64_t parity = (data[ucsr0c] & upm01) != 0 ? 1 : 0;
    const std::uint64_t stop = (data[ucsr0c] & usbs0) != 0 ? 2 : 1;
    return 1 + data_bits[size] + parity + stop;
}

std::uint64_t SerialPort::frame_cycles() const {
    const std::uint8_t* data = mcu_.avr()->data;
    const std::uint64_t divisor = static_cast<std::uint64_t>(data[ubrr0h] & ubrr0h_bits) << 8 | data[ubrr0l];
    const std::uint64_t per_bit = ((data[ucsr0a] & u2x0) != 0 ? 8 : 16) * (divisor + 1);
    return frame_bits() * per_bit;
}

SimTime SerialPort::frame_time() const { return mcu_.cycles_time(frame_cycles()); }

// The byte's frame has ended: RXC0 rises now, as at a real UART's stop bit. simavr raises it
// a byte time after a byte comes into its empty buffer, and takes that time from the field
// that the port keeps at the frame's: for this byte it is one cycle.
void SerialPort::receive(std::uint8_t byte) {
    uart_->cycles_per_byte = 1;
    avr_raise_irq(input_, byte);
    uart_->cycles_per_byte = frame_cycles();
}

void SerialPort::register_written(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param) {
    SerialPort& port = *static_cast<SerialPort*>(param);
    for (const Hook& hook : port.hooks_) {
        if (hook.address != address) continue;
        if (hook.write != nullptr) hook.write(avr, address, value, hook.param);
        else avr->data[address] = value;
    }
    port.uart_->cycles_per_byte = port.frame_cycles();
    // UDRE0 says whether the buffer is empty, whatever simavr makes of UDRIE0 and TXEN0 (it
    // raises UDRE0 when UDRIE0 is turned on, and clears it when TXEN0 is turned off).
    if (port.waiting_ > 0) port.clear_data_empty();
    else if (!avr_regbit_get(avr, port.uart_->udrc.raised)) avr_raise_interrupt(avr, &port.uart_->udrc);
}

void SerialPort::data_written(avr_t* avr, std::uint16_t, std::uint8_t value, void* param) {
    SerialPort& port = *static_cast<SerialPort*>(param);
    if ((avr->data[ucsr0b] & txen0) == 0) return;
    avr_raise_irq(port.uart_->io.irq + UART_IRQ_OUTPUT, value);
    if (port.shifting_) {
        ++port.waiting_;
        port.clear_data_empty();
        return;
    }
    port.shifting_ = true;
    avr_cycle_timer_register(avr, port.frame_cycles(), &SerialPort::frame_ended, &port);
}

// The frame's stop bit is out: the byte waiting goes into the shift register, or, with
// none, the transmitter is done.
std::uint64_t SerialPort::frame_ended(avr_t* avr, std::uint64_t when, void* param) {
    SerialPort& port = *static_cast<SerialPort*>(param);
    if (port.waiting_ > 0) {
        --port.waiting_;
        if (port.waiting_ == 0) avr_raise_interrupt(avr, &port.uart_->udrc);
        return when + port.frame_cycles();
    }
    port.shifting_ = false;
    avr_raise_interrupt(avr, &port.uart_->txc);
    return 0;
}

// UDRE0's interrupt keeps its flag when it runs; a write of UDR0 is what clears it.
void SerialPort::clear_data_empty() {
    avr_t* avr = mcu_.avr();
    avr_int_vector_t* vector = &uart_->udrc;
    if (avr_regbit_get(avr, vector->raised)) avr_clear_interrupt_if(avr, vector, 0);
    if (avr_regbit_get(avr, vector->raised)) avr_regbit_clear(avr, vector->raised);
}

void SerialPort::byte_written(avr_irq_t*, std::uint32_t value, void* param) {
    SerialPort& port = *static_cast<SerialPort*>(param);
    port.mcu_.hold_serial_byte(static_cast<std::uint8_t>(value & 0xFF));
}

void SerialPort::take_byte(std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    if (c == '\n') {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        mcu_.defer_serial_line(line_, false);
        line_.clear();
        return;
    }
    if (line_.size() == max_line) {
        mcu_.defer_serial_line(line_, true);
        line_.clear();
    }
    line_ += c;
}

void SerialPort::end_of_run(SimTime time) {
    if (line_.empty()) return;
    mcu_.log_serial_line(time, line_, false);
    line_.clear();
}

}  // namespace mcu
