// Nothing but a loop: firmware whose only use is the device avr-gcc builds it for.
int main(void) {
    for (;;) {
    }
}
