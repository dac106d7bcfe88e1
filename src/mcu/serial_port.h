#pragma once

#include <cstdint>
#include <string>

#include "bench/circuit/event_kernel.h"

struct avr_t;
struct avr_irq_t;
struct avr_uart_t;

namespace mcu {

using bench::SimTime;
class McuView;

// UART0, the Arduino's Serial, on simavr's UART: what the firmware writes comes out a line at
// a time, and bytes sent to it reach RX one per frame. A line ends at its newline (a '\r'
// just before it dropped), at max_line bytes (logged as cut), or at the run's end.
//
// The frame is the one the firmware set, as the registers stand: a start bit, UCSZ0 data
// bits (5-9), a parity bit where UPM0 asks for one, one or two stop bits (USBS0), each bit 16
// (8 with U2X0) times UBRR0 + 1 cycles. simavr works out a byte time only when UBRR0L is
// written, with a parity bit always counted, and its transmitter has no buffer; so the port
// is the transmitter (UDR0's writes, UDRE0 and TXC0), as a real UART's: a byte written while
// the shift register is idle goes into it at once and UDRE0 stays set, one written while it
// shifts waits in the buffer with UDRE0 clear until the frame ends, and TXC0 rises at the end
// of a frame with nothing waiting. simavr's receiver stays, its byte time kept at the
// frame's after every write of UBRR0, UCSR0A, UCSR0B and UCSR0C. simavr's console output and
// its wall-clock waits when the firmware polls an empty receiver are turned off.
class SerialPort {
public:
    // The longest line logged whole: a longer one is logged in pieces of this size.
    static constexpr std::size_t max_line = 4096;

    explicit SerialPort(McuView& mcu);

    bool install(std::string& problem);
    // The time one frame takes at the present settings.
    SimTime frame_time() const;
    // The bits of one frame at the present settings: start, data, parity, stop.
    std::uint64_t frame_bits() const;
    void receive(std::uint8_t byte);
    // A byte the firmware wrote, into the line (through McuView::hold_serial_byte).
    void take_byte(std::uint8_t byte);
    // The run ends: a line begun and not ended is logged as it stands.
    void end_of_run(SimTime time);

private:
    static void byte_written(avr_irq_t* irq, std::uint32_t value, void* param);
    static void register_written(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);
    static void data_written(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);
    static std::uint64_t frame_ended(avr_t* avr, std::uint64_t when, void* param);
    std::uint64_t frame_cycles() const;
    void clear_data_empty();

    // simavr's own write hook of a register, called before the port's.
    struct Hook {
        std::uint16_t address = 0;
        void (*write)(avr_t*, std::uint16_t, std::uint8_t, void*) = nullptr;
        void* param = nullptr;
    };

    McuView& mcu_;
    avr_uart_t* uart_ = nullptr;
    avr_irq_t* input_ = nullptr;
    Hook hooks_[5];
    std::string line_;
    bool shifting_ = false;        // a frame goes out
    std::uint32_t waiting_ = 0;    // bytes written behind it: one in the buffer, more if UDRE0 was not waited for
};

}  // namespace mcu
