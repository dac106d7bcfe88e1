const i2c = require('i2c-bus');
const bus = i2c.openSync(1);
console.log(bus.scanSync());                     // [ 32 ]: the chip at 0x20
bus.writeByteSync(0x20, 0x07, 0x00);             // IODIR1: outputs
console.log(bus.readWordSync(0x20, 0x00));       // GP0 | GP1 << 8
bus.closeSync();
