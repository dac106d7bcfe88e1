// The same write transaction (the command OLAT0 and sixteen data bytes, alternating between
// OLAT0 and OLAT1) at Wire.setClock(100000) and at Wire.setClock(400000), to an MCP23016 at
// 0x20. D7 is high during each transaction, so the waveform shows where they start and end;
// each line on Serial gives the clock, endTransmission's result and the time that micros()
// saw the transaction take (to 4 us).

#include <Wire.h>

const uint8_t chip = 0x20;
const uint8_t reg_olat0 = 0x02;
const uint8_t marker_pin = 7;
const uint8_t data_bytes = 16;

void timed_write(uint32_t clock) {
  Wire.setClock(clock);
  Wire.beginTransmission(chip);
  Wire.write(reg_olat0);
  for (uint8_t i = 0; i < data_bytes; i++) Wire.write((uint8_t)(i % 2 ? 0xAA : 0x55));
  digitalWrite(marker_pin, HIGH);
  uint32_t began = micros();
  uint8_t result = Wire.endTransmission();
  uint32_t took = micros() - began;
  digitalWrite(marker_pin, LOW);
  Serial.print("clock ");
  Serial.print(clock);
  Serial.print(": status ");
  Serial.print(result);
  Serial.print(", ");
  Serial.print(took);
  Serial.println(" us");
}

void setup() {
  Serial.begin(115200);
  pinMode(marker_pin, OUTPUT);
  Wire.begin();
  timed_write(100000);
  delay(2);  // the serial line out before the next transaction
  timed_write(400000);
  Serial.println("done");
}

void loop() {}
