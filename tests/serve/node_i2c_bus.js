// Node.js with the npm package i2c-bus, unmodified (its native addon does the ioctls, libuv
// the reads and writes: pread64 and pwrite64 at position 0, and closes with
// syscall(SYS_close)), on a board of two chips at 0x20 and 0x23.
//
//   node node_i2c_bus.js   (with NODE_PATH holding i2c-bus, LD_PRELOAD and MCP23016_SOCKET set)
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const i2c = require('i2c-bus');

const U1 = 0x20;
const U2 = 0x23;
const IPOL0 = 0x04;
const IPOL1 = 0x05;
const IODIR0 = 0x06;

function ok(what) {
  console.log(`ok ${what}`);
}

function sockets() {
  return fs.readdirSync('/proc/self/fd').filter(fd => {
    try {
      return fs.readlinkSync(`/proc/self/fd/${fd}`).startsWith('socket:');
    } catch (ignore) {
      return false;
    }
  }).map(Number);
}

async function main() {
  const bus = i2c.openSync(1);
  assert.deepStrictEqual(bus.scanSync(), [U1, U2], 'scanSync finds the placed chips and nothing else');
  ok('scanSync');

  bus.writeByteSync(U1, IPOL0, 0x5a);
  assert.strictEqual(bus.readByteSync(U1, IPOL0), 0x5a, 'readByteSync after writeByteSync');
  ok('writeByteSync, readByteSync');

  assert.strictEqual(bus.readWordSync(U1, IODIR0), 0xffff, 'readWordSync of IODIR0 and IODIR1');
  ok('readWordSync');

  assert.strictEqual(bus.i2cWriteSync(U2, 2, Buffer.from([IPOL1, 0x3c])), 2, 'i2cWriteSync of two bytes');
  assert.strictEqual(bus.i2cWriteSync(U2, 1, Buffer.from([IPOL1])), 1, 'i2cWriteSync of the command');
  const read = Buffer.alloc(1);
  assert.strictEqual(bus.i2cReadSync(U2, 1, read), 1, 'i2cReadSync of one byte');
  assert.strictEqual(read[0], 0x3c, 'i2cReadSync reads what i2cWriteSync wrote');
  ok('i2cWriteSync, i2cReadSync');

  // Reads on libuv's threads, many at once, from both chips.
  const reads = [];
  for (let i = 0; i < 20; ++i) {
    reads.push(new Promise((resolve, reject) => {
      bus.readByte(i % 2 === 0 ? U1 : U2, i % 2 === 0 ? IPOL0 : IPOL1, (err, value) => (err ? reject(err) : resolve(value)));
    }));
  }
  const values = await Promise.all(reads);
  values.forEach((value, i) => assert.strictEqual(value, i % 2 === 0 ? 0x5a : 0x3c, `async read ${i}`));
  const promised = await i2c.openPromisified(1);
  assert.strictEqual(await promised.readByte(U1, IODIR0), 0xff, 'a promised read');
  const buffer = Buffer.alloc(1);
  await promised.i2cWrite(U2, 1, Buffer.from([IPOL1]));
  assert.strictEqual((await promised.i2cRead(U2, 1, buffer)).bytesRead, 1, 'an asynchronous i2cRead');
  assert.strictEqual(buffer[0], 0x3c, 'the asynchronous i2cRead');
  await promised.close();
  ok('async reads');

  // Closed through libuv, the device's numbers are free, and the next file to take one is
  // a file.
  const devices = sockets();
  bus.closeSync();
  const file = path.join(os.tmpdir(), `node-i2c-bus-${process.pid}.txt`);
  fs.writeFileSync(file, 'plain text');
  const fd = fs.openSync(file, 'r');
  assert.ok(devices.includes(fd), `the file took a device's number (${fd} of ${devices})`);
  const text = Buffer.alloc(32);
  const n = fs.readSync(fd, text, 0, text.length, 0);
  assert.strictEqual(text.toString('utf8', 0, n), 'plain text', 'a normal read on the reused number');
  fs.closeSync(fd);
  fs.unlinkSync(file);
  ok('closeSync, then a file on the reused number');
}

main().catch(err => {
  console.error(`FAILED: ${err.stack || err}`);
  process.exit(1);
});
