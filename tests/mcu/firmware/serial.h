// UART0 at 117647 baud (115200 as near as 16 MHz gets) for the test firmware: lines out, characters in, a few number formats.
#pragma once
#include <avr/io.h>
#include <stdint.h>

static inline void serial_begin(void) {
    UBRR0H = 0;
    UBRR0L = 16;  // with U2X0: 16 MHz / (8 * 17), 85 us a character
    UCSR0A = 1 << U2X0;
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
}

static inline void serial_char(char c) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = (uint8_t)c;
}

static inline void serial_text(const char* text) {
    while (*text) serial_char(*text++);
}

static inline void serial_hex(uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    serial_char(digits[value >> 4]);
    serial_char(digits[value & 0x0F]);
}

static inline void serial_number(uint16_t value) {
    char digits[6];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) serial_char(digits[--n]);
}

static inline int serial_available(void) { return (UCSR0A & (1 << RXC0)) != 0; }
static inline char serial_read(void) { return (char)UDR0; }
