// Turns the TWI off in the middle of a data byte, as Wire.end() can: the bench lets the bus
// go, with no strobe or condition left high on the chip.
#include <avr/io.h>
#include <util/delay.h>

int main(void) {
    TWBR = 72;
    TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTA);
    while (!(TWCR & (1 << TWINT))) {
    }
    TWDR = 0x40;  // U1 at 0x20, write
    TWCR = (1 << TWINT) | (1 << TWEN);
    while (!(TWCR & (1 << TWINT))) {
    }
    TWDR = 0x02;
    TWCR = (1 << TWINT) | (1 << TWEN);
    _delay_us(85);  // DI_S is high from 80 us to 90 us into the byte
    TWCR = 0;
    DDRB = 1 << PB0;
    PORTB = 1 << PB0;  // done
    for (;;) {
    }
}
