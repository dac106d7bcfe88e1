// A sketch that does not compile: scripts/build-firmware must say where, and fail.
#include <Wire.h>

void setup() {
  Wire.begin();
  Wire.beginTransmission(0x20)
}

void loop() {}
