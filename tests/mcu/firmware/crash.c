// Firmware that ends in each of the ways simavr cannot go on from, chosen by CRASH:
// 1 an invalid opcode, 2 a jump outside the flash, 3 sleep with interrupts off; and 4, main
// returning, which is no crash: avr-libc then jumps to itself with interrupts off.
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "serial.h"

int main(void) {
    serial_begin();
    serial_text("about to crash\n");
    while (!(UCSR0A & (1 << TXC0))) {
    }
#if CRASH == 1
    __asm__ volatile(".word 0x0001");
#elif CRASH == 2
    __asm__ volatile("jmp 0x9000");
#elif CRASH == 3
    cli();
    sleep_enable();
    sleep_cpu();
#else
    return 0;
#endif
    for (;;) {
    }
}
