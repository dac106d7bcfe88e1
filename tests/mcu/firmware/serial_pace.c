// Sends twenty characters, then takes twenty, in the frame that FRAME (the value of UCSR0C)
// and NO_U2X set at UBRR0 16, and reports the CPU cycles each twenty took by Timer1 at the
// CPU's clock: "tx 20 in N", from the first write of UDR0 to TXC0 after the last, and
// "rx 20 in N", from the first character read to the twentieth. The registers are written
// in the order of Arduino's Serial.begin (U2X0, UBRR0, UCSR0C, UCSR0B), or with U2X_LAST
// U2X0 after the rest.
#include <avr/io.h>
#include <stdint.h>

#include "serial.h"

#define COUNT 20

#ifdef NO_U2X
#define DOUBLE_SPEED 0
#else
#define DOUBLE_SPEED (1 << U2X0)
#endif

static void setup(void) {
#ifndef U2X_LAST
    UCSR0A = DOUBLE_SPEED;
#endif
    UBRR0H = 0;
    UBRR0L = 16;
    UCSR0C = FRAME;
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
#ifdef U2X_LAST
    UCSR0A = DOUBLE_SPEED;
#endif
}

static char next_char(void) {
    while (!serial_available()) {
    }
    return serial_read();
}

int main(void) {
    setup();
    TCCR1A = 0;
    TCCR1B = 1 << CS10;
    const char* sent = "abcdefghijklmnopqrs\n";
    TCNT1 = 0;
    while (sent[1] != 0) serial_char(*sent++);
    // TXC0 for the last frame only: a 1 written clears what the earlier ones left.
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UCSR0A = DOUBLE_SPEED | (1 << TXC0);
    UDR0 = (uint8_t)*sent;
    while (!(UCSR0A & (1 << TXC0))) {
    }
    const uint16_t tx = TCNT1;
    serial_text("tx 20 in ");
    serial_number(tx);
    serial_char('\n');

    next_char();
    TCNT1 = 0;
    for (int i = 1; i < COUNT; ++i) next_char();
    const uint16_t rx = TCNT1;
    serial_text("rx 20 in ");
    serial_number(rx);
    serial_char('\n');
    for (;;) {
    }
}
