// Drives the TWI register by register and reports each status and how long bytes take, so
// that a scenario can check them against the ATmega328P's datasheet: statuses 0x08 0x10 0x18
// 0x20 0x28 0x30 0x40 0x48 0x50 0x58, and a bit time of 16 + 2 * TWBR * 4^TWPS cycles.
#include <avr/io.h>
#include <stdint.h>

#include "serial.h"

static uint8_t twi(uint8_t control) {
    TWCR = control | (1 << TWINT) | (1 << TWEN);
    while (!(TWCR & (1 << TWINT))) {
    }
    return TWSR & 0xF8;
}

static uint8_t start(void) { return twi(1 << TWSTA); }
static uint8_t send(uint8_t byte) {
    TWDR = byte;
    return twi(0);
}
static uint8_t receive(uint8_t acknowledge) { return twi(acknowledge ? (1 << TWEA) : 0); }
static void stop(void) {
    TWCR = (1 << TWINT) | (1 << TWEN) | (1 << TWSTO);
    while (TWCR & (1 << TWSTO)) {
    }
}

static void report(const char* what, uint8_t status) {
    serial_text(what);
    serial_text(" 0x");
    serial_hex(status);
    serial_char('\n');
}

// Microseconds from the command to TWINT, by Timer1 at the CPU's clock (16 per microsecond).
static uint16_t timed_send(uint8_t byte) {
    TWDR = byte;
    TCNT1 = 0;
    TWCR = (1 << TWINT) | (1 << TWEN);
    while (!(TWCR & (1 << TWINT))) {
    }
    uint16_t cycles = TCNT1;
    return cycles / 16;
}

static void timing(uint8_t bit_rate, uint8_t prescaler) {
    TWBR = bit_rate;
    TWSR = prescaler;
    start();
    uint16_t address = timed_send(0x40);  // U1 at 0x20, write
    uint16_t data = timed_send(0x02);     // OLAT0: the chip holds HOLD high after it
    stop();
    serial_text("TWBR ");
    serial_number(bit_rate);
    serial_text(" TWPS ");
    serial_number(prescaler);
    serial_text(": address ");
    serial_number(address);
    serial_text(" us, data ");
    serial_number(data);
    serial_text(" us\n");
}

int main(void) {
    serial_begin();
    TCCR1A = 0;
    TCCR1B = 1 << CS10;
    TWBR = 72;  // 100 kHz
    TWSR = 0;

    report("start", start());
    report("address 0x20 write", send(0x40));
    report("data", send(0x06));  // IODIR0
    report("restart", start());
    report("address 0x20 read", send(0x41));
    uint8_t status = receive(1);
    uint8_t first = TWDR;
    report("read with ack", status);
    status = receive(0);
    uint8_t second = TWDR;
    report("read with nack", status);
    stop();
    serial_text("read 0x");
    serial_hex(first);
    serial_text(" 0x");
    serial_hex(second);
    serial_char('\n');

    report("start", start());
    report("address 0x27 write", send(0x4E));
    report("data to nobody", send(0x00));
    stop();
    start();
    report("address 0x27 read", send(0x4F));
    stop();

    timing(72, 0);
    timing(12, 1);
    timing(2, 3);
    serial_text("done\n");
    for (;;) {
    }
}
