from smbus2 import SMBus, i2c_msg
with SMBus(1) as bus:
    bus.write_byte_data(0x20, 0x07, 0x00)        # IODIR1: outputs
    bus.write_byte_data(0x20, 0x03, 0x01)        # OLAT1: one LED on
    print(hex(bus.read_word_data(0x20, 0x00)))   # GP0 | GP1 << 8
    write, read = i2c_msg.write(0x20, [0x08]), i2c_msg.read(0x20, 2)
    bus.i2c_rdwr(write, read)                    # INTCAP0 and INTCAP1 in one transaction
    print([hex(byte) for byte in read])
