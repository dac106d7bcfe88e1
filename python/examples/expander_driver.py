"""A small driver for an MCP23016 on a Linux I2C bus, on smbus2: port 0 reads buttons,
port 1 drives LEDs. As a command:

    python3 expander_driver.py [--bus N] [--address A] leds 0x5A
    python3 expander_driver.py inputs
    python3 expander_driver.py capture
"""

import argparse

from smbus2 import SMBus

GP0 = 0x00
OLAT1 = 0x03
IODIR1 = 0x07
INTCAP0 = 0x08
ALL_OUTPUTS = 0x00


class Expander:
    def __init__(self, bus, address=0x20):
        self.bus = bus
        self.address = address

    def show(self, leds):
        """Makes port 1 drive and puts leds on it."""
        self.bus.write_byte_data(self.address, IODIR1, ALL_OUTPUTS)
        self.bus.write_byte_data(self.address, OLAT1, leds)

    def inputs(self):
        """Port 0's pins; the read acknowledges an interrupt."""
        return self.bus.read_byte_data(self.address, GP0)

    def captured(self):
        """Port 0 as the chip captured it when it raised its interrupt."""
        return self.bus.read_byte_data(self.address, INTCAP0)


def main():
    parser = argparse.ArgumentParser(description="an MCP23016: LEDs on port 1, buttons on port 0")
    parser.add_argument("--bus", type=int, default=1)
    parser.add_argument("--address", type=lambda text: int(text, 0), default=0x20)
    parser.add_argument("command", choices=["leds", "inputs", "capture"])
    parser.add_argument("value", nargs="?", type=lambda text: int(text, 0))
    options = parser.parse_args()
    with SMBus(options.bus) as bus:
        chip = Expander(bus, options.address)
        if options.command == "leds":
            chip.show(options.value)
        elif options.command == "inputs":
            print(f"0x{chip.inputs():02x}")
        else:
            print(f"0x{chip.captured():02x}")


if __name__ == "__main__":
    main()
