// Writes OLAT0 back to back, racing the other masters for the bus, at the bit time that
// TWBR_VALUE sets. Every eighth transaction turns the TWI off after its address, letting the
// bus go in an instruction; every sixteenth asks for a start and turns the TWI off a few
// cycles later, mostly while the start waits for the bus. A pause of up to seven loops
// after each stop moves its next start against the others'.
#include <avr/io.h>
#include <stdint.h>

static void twi(uint8_t control) {
    TWCR = control | (1 << TWINT) | (1 << TWEN);
    while (!(TWCR & (1 << TWINT))) {
    }
}

int main(void) {
    TWBR = TWBR_VALUE;
    uint8_t value = 0;
    for (uint16_t n = 0;; ++n) {
        if ((n & 15) == 11) {
            TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTA);
            for (volatile uint8_t i = 0; i < 3; ++i) {
            }
            TWCR = 0;
            continue;
        }
        twi(1 << TWSTA);
        TWDR = 0x40;  // U1 at 0x20, write
        twi(0);
        if ((n & 7) == 7) {
            TWCR = 0;
            continue;
        }
        TWDR = 0x02;  // OLAT0
        twi(0);
        TWDR = value++;
        twi(0);
        TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTO);
        while (TWCR & (1 << TWSTO)) {
        }
        for (volatile uint8_t i = 0; i < (value & 7); ++i) {
        }
    }
}
