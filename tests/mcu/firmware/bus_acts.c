// The transactions of bus_acts_bench.scn, played from the TWI's registers at 100 kHz, each
// after the last has ended: a write, a read, a write then a repeated start and a read, an
// address nobody answers, and a write given up in the middle of its data byte's strobe (the
// TWI turned off). PB0 goes high at the end.
#include <avr/io.h>
#include <stdint.h>
#include <util/delay.h>

static void command(uint8_t bits) {
    TWCR = (1 << TWINT) | (1 << TWEN) | bits;
    while (!(TWCR & (1 << TWINT))) {
    }
}

static void start(void) { command(1 << TWSTA); }

static void send(uint8_t byte) {
    TWDR = byte;
    command(0);
}

static void receive(uint8_t acknowledge) { command(acknowledge ? (1 << TWEA) : 0); }

static void stop(void) {
    TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTO);
    while (TWCR & (1 << TWSTO)) {
    }
}

int main(void) {
    TWBR = 72;  // 10 us bits
    // i2c U1 write OLAT0 0x55
    start();
    send(0x40);
    send(0x02);
    send(0x55);
    stop();
    // i2c U1 read 1
    start();
    send(0x41);
    receive(0);
    stop();
    // i2c U1 read IODIR0 2
    start();
    send(0x40);
    send(0x06);
    start();
    send(0x41);
    receive(1);
    receive(0);
    stop();
    // i2c 0x27 write expect nack
    start();
    send(0x4E);
    stop();
    // i2c U1 write OLAT0 open, cut off while DI_S is high (80 us to 90 us into the byte)
    start();
    send(0x40);
    TWDR = 0x02;
    TWCR = (1 << TWINT) | (1 << TWEN);
    _delay_us(85);
    TWCR = 0;
    DDRB = 1 << PB0;
    PORTB = 1 << PB0;
    for (;;) {
    }
}
