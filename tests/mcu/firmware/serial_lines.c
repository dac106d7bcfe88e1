// Lines as firmware writes them that are no plain text and newline: a '\r' before each of
// several progress figures, a "\r\n" ending, a tab, a line longer than the log takes whole,
// and, after the transmitter was turned off and on, a last line that never gets its newline.
// At 1 Mbaud (UBRR0 1 with U2X0), some 13 us a character with the loop's division, so that
// the long line takes some 55 ms.
#include <avr/io.h>

#include "serial.h"

int main(void) {
    UCSR0A = 1 << U2X0;
    UBRR0H = 0;
    UBRR0L = 1;
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    serial_text("10%\r20%\r30%\n");
    serial_text("tab\there\r\n");
    for (uint16_t i = 0; i < 4096; ++i) serial_char((char)('0' + i % 10));
    serial_text("tail");
    // The transmitter off and on again once the line is out, as Serial.end() and
    // Serial.begin() do: UDRE0 stays set. A 1 written to TXC0 clears what earlier frames left.
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UCSR0A = (1 << U2X0) | (1 << TXC0);
    UDR0 = '\n';
    while (!(UCSR0A & (1 << TXC0))) {
    }
    UCSR0B = 1 << RXEN0;
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    serial_text("waiting for nothing");
    for (;;) {
    }
}
