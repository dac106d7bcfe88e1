// Writes OLAT0 over and over, a transaction each 750 us, so that the bench's own i2c steps
// meet the MCU on the bus.
#include <avr/io.h>
#include <stdint.h>

static void twi(uint8_t control) {
    TWCR = control | (1 << TWINT) | (1 << TWEN);
    while (!(TWCR & (1 << TWINT))) {
    }
}

int main(void) {
    TWBR = 72;
    TCCR1B = 1 << CS10;
    uint8_t value = 0;
    for (;;) {
        TCNT1 = 0;
        twi(1 << TWSTA);
        TWDR = 0x40;
        twi(0);
        TWDR = 0x02;
        twi(0);
        TWDR = value++;
        twi(0);
        TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTO);
        while (TWCR & (1 << TWSTO)) {
        }
        while (TCNT1 < 12000) {
        }
    }
}
