// Lines as firmware writes them that are no plain text and newline: a '\r' before each of
// several progress figures, a "\r\n" ending, a tab, a line longer than the log takes whole,
// and a last line that never gets its newline. At 1 Mbaud (UBRR0 1 with U2X0), 10 us a
// character, so that the long line takes some 41 ms.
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
    serial_text("tail\n");
    serial_text("waiting for nothing");
    for (;;) {
    }
}
