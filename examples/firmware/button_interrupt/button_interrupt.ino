// A push button on GP0.0 of an MCP23016 at 0x20, an LED on GP1.0. The chip's INT output goes
// to D2; its falling edge runs an interrupt routine, and the loop then reads GP0 over Wire,
// prints it on Serial and lights the LED while the button is down. A line "reset" on Serial
// sets the count of interrupts back to 0; every line is answered.
//
// The interrupt routine only raises a flag: Wire waits on the TWI's own interrupt, which
// cannot run inside another interrupt routine, so the bus is read from the loop.

#include <Wire.h>

const uint8_t chip = 0x20;
const uint8_t reg_gp0 = 0x00;
const uint8_t reg_olat1 = 0x03;
const uint8_t reg_iodir1 = 0x07;
const uint8_t int_pin = 2;

volatile bool int_fell = false;
unsigned interrupts_seen = 0;
char command[16];
uint8_t command_length = 0;

void on_int() {
  int_fell = true;
}

void write_register(uint8_t reg, uint8_t value) {
  Wire.beginTransmission(chip);
  Wire.write(reg);
  Wire.write(value);
  Wire.endTransmission();
}

uint8_t read_register(uint8_t reg) {
  Wire.beginTransmission(chip);
  Wire.write(reg);
  Wire.endTransmission(false);  // a repeated start, then the read
  Wire.requestFrom(chip, (uint8_t)1);
  return Wire.available() ? Wire.read() : 0xFF;
}

void print_hex(uint8_t value) {
  Serial.print("0x");
  if (value < 0x10) Serial.print('0');
  Serial.print(value, HEX);
}

void setup() {
  Serial.begin(115200);
  Wire.begin();
  write_register(reg_iodir1, 0x00);  // port 1 drives the LED; port 0 stays input
  write_register(reg_olat1, 0x00);
  pinMode(int_pin, INPUT_PULLUP);
  attachInterrupt(digitalPinToInterrupt(int_pin), on_int, FALLING);
  Serial.println("ready");
}

// The characters that have come, a line at a time; a line too long for command is cut.
void read_command() {
  while (Serial.available() > 0) {
    const char c = Serial.read();
    if (c == '\r') continue;
    if (c != '\n') {
      if (command_length < sizeof command - 1) command[command_length++] = c;
      continue;
    }
    command[command_length] = '\0';
    command_length = 0;
    if (strcmp(command, "reset") == 0) {
      interrupts_seen = 0;
      Serial.println("count reset");
    } else {
      Serial.print("unknown command: ");
      Serial.println(command);
    }
  }
}

void loop() {
  read_command();
  if (!int_fell) return;
  int_fell = false;
  interrupts_seen++;
  uint8_t port = read_register(reg_gp0);  // also acknowledges the change to the chip
  bool pressed = !(port & 0x01);
  write_register(reg_olat1, pressed ? 0x01 : 0x00);
  Serial.print("INT ");
  Serial.print(interrupts_seen);
  Serial.print(": GP0 ");
  print_hex(port);
  Serial.println(pressed ? " pressed" : " released");
}
