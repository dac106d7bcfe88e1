// Both ports of an MCP23016 at 0x20 written as a word, back to back, as fast as Wire goes at
// the chip's fastest clock (400 kHz): the firmware of the speed comparison between the bench
// and simavr alone (scripts/bench). Every pin is an output, and each write flips all sixteen.

#include <Wire.h>

const uint8_t chip = 0x20;
const uint8_t reg_gp0 = 0x00;
const uint8_t reg_iodir0 = 0x06;

uint16_t pattern = 0x5555;

void write_word(uint8_t reg, uint16_t value) {
  Wire.beginTransmission(chip);
  Wire.write(reg);
  Wire.write((uint8_t)(value & 0xFF));
  Wire.write((uint8_t)(value >> 8));
  Wire.endTransmission();
}

void setup() {
  Wire.begin();
  Wire.setClock(400000);
  write_word(reg_iodir0, 0x0000);
}

void loop() {
  write_word(reg_gp0, pattern);
  pattern = (uint16_t)~pattern;
}
