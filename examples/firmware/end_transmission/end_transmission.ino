// What Wire reports for each kind of transaction, one line each on Serial, with an MCP23016
// at 0x20 and nobody at 0x27. On the real chip endTransmission returns 0 when every byte was
// acknowledged, 2 when nobody acknowledged the address and 3 when a data byte was refused;
// requestFrom returns the number of bytes read, 0 when nobody answered.

#include <Wire.h>

const uint8_t chip = 0x20;
const uint8_t nobody = 0x27;
const uint8_t reg_iodir0 = 0x06;
const uint8_t reg_olat0 = 0x02;

void report(const char *what, uint8_t address, uint8_t result) {
  Serial.print(what);
  Serial.print(" 0x");
  Serial.print(address, HEX);
  Serial.print(": ");
  Serial.println(result);
}

uint8_t probe(uint8_t address) {
  Wire.beginTransmission(address);
  return Wire.endTransmission();
}

uint8_t write_byte(uint8_t address, uint8_t reg, uint8_t value) {
  Wire.beginTransmission(address);
  Wire.write(reg);
  Wire.write(value);
  return Wire.endTransmission();
}

void setup() {
  Serial.begin(115200);
  Wire.begin();
  report("probe", chip, probe(chip));
  report("probe", nobody, probe(nobody));
  report("write", chip, write_byte(chip, reg_olat0, 0xA5));
  report("write", nobody, write_byte(nobody, reg_olat0, 0xA5));

  // IODIR0 and IODIR1 after a repeated start: both 0xFF from reset.
  Wire.beginTransmission(chip);
  Wire.write(reg_iodir0);
  report("command", chip, Wire.endTransmission(false));
  report("requestFrom", chip, Wire.requestFrom(chip, (uint8_t)2));
  Serial.print("IODIR 0x");
  Serial.print(Wire.read(), HEX);
  Serial.print(" 0x");
  Serial.println(Wire.read(), HEX);
  report("requestFrom", nobody, Wire.requestFrom(nobody, (uint8_t)2));
  Serial.println("done");
}

void loop() {}
