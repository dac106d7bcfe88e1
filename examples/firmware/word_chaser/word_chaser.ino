// A chaser over sixteen LEDs on both ports of an MCP23016 at 0x20: one lit at a time, moving
// on every 5 ms, GP0.0 first and GP1.7 last. Each step writes the ports as one 16-bit word in a
// single Wire transaction (the command GP0, then the byte for GP0 and the byte for GP1), as a
// stepper library does; the chip takes the second byte into the partner register, GP1.

#include <Wire.h>

const uint8_t chip = 0x20;
const uint8_t reg_gp0 = 0x00;
const uint8_t reg_iodir0 = 0x06;

uint8_t step = 0;

void write_word(uint8_t reg, uint16_t pattern) {
  Wire.beginTransmission(chip);
  Wire.write(reg);
  Wire.write((uint8_t)(pattern & 0xFF));  // GP0 (OLAT0)
  Wire.write((uint8_t)(pattern >> 8));    // GP1 (OLAT1)
  Wire.endTransmission();
}

void print_word(uint16_t pattern) {
  Serial.print("0x");
  for (int8_t shift = 12; shift >= 0; shift -= 4) Serial.print((pattern >> shift) & 0xF, HEX);
}

void setup() {
  Serial.begin(115200);
  Wire.begin();
  write_word(reg_iodir0, 0x0000);  // IODIR0 and IODIR1: every pin of both ports drives
  Serial.println("chaser");
}

void loop() {
  uint16_t pattern = (uint16_t)(1u << step);
  write_word(reg_gp0, pattern);
  // Printed once the chip has the word, so that a line seen means the pins show it.
  Serial.print("step ");
  Serial.print(step);
  Serial.print(" word ");
  print_word(pattern);
  Serial.println();
  step = (uint8_t)((step + 1) % 16);
  delay(5);
}
