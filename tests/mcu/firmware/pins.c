// The MCU's pins on nets with a chip's: INT0 on PD2 counts the chip's INT falling, a pin
// change on PB0 counts a chip output's edges, PB1 and PB2 drive as the serial commands say,
// and PD4 (driven by the scenario) and PD5 (its pull-up on, nothing on it) are read back.
#include <avr/interrupt.h>
#include <avr/io.h>
#include <stdint.h>

#include "serial.h"

static volatile uint8_t int0_edges;
static volatile uint8_t pin_changes;

ISR(INT0_vect) { ++int0_edges; }
ISR(PCINT0_vect) { ++pin_changes; }

static void level(const char* name, uint8_t high) {
    serial_text(name);
    serial_text(high ? "=1\n" : "=0\n");
}

int main(void) {
    serial_begin();
    DDRB = (1 << PB1) | (1 << PB2);
    PORTD = (1 << PD2) | (1 << PD5);  // pull-ups on INT0 and on the unwired PD5
    EICRA = 1 << ISC01;                // INT0 on a falling edge
    EIMSK = 1 << INT0;
    PCICR = 1 << PCIE0;
    PCMSK0 = 1 << PCINT0;
    sei();
    serial_text("ready\n");
    uint8_t int0_seen = 0;
    uint8_t changes_seen = 0;
    for (;;) {
        if (int0_edges != int0_seen) {
            int0_seen = int0_edges;
            serial_text("int0 ");
            serial_number(int0_seen);
            serial_char('\n');
        }
        if (pin_changes != changes_seen) {
            changes_seen = pin_changes;
            serial_text("pin change ");
            serial_number(changes_seen);
            level(" PB0", (PINB & (1 << PB0)) != 0);
        }
        if (!serial_available()) continue;
        char c = serial_read();
        if (c == 'h') {
            PORTB |= 1 << PB1;
            level("PB1", 1);
        } else if (c == 'l') {
            PORTB &= (uint8_t)~(1 << PB1);
            level("PB1", 0);
        } else if (c == 'c') {
            PORTB |= 1 << PB2;
            level("PB2", 1);
        } else if (c == 'r') {
            level("PD4", (PIND & (1 << PD4)) != 0);
            level("PD5", (PIND & (1 << PD5)) != 0);
            level("PD2", (PIND & (1 << PD2)) != 0);
        }
    }
}
