// A Go driver of the served board through Debian's github.com/d2r2/go-i2c, unmodified: Go
// makes its system calls itself, so only mcp23016-bench exec can show it the device.
// Prints what it found; exits 0 when every answer was the chip's.
package main

import (
	"fmt"
	"os"

	i2c "github.com/d2r2/go-i2c"
	logger "github.com/d2r2/go-logger"
)

const (
	olat1  = 0x03
	iodir0 = 0x06
	iodir1 = 0x07
)

var failures int

func check(what string, found, expected uint16, err error) {
	if err != nil {
		fmt.Fprintf(os.Stderr, "%s: %v\n", what, err)
		failures++
		return
	}
	fmt.Printf("%s: %#x\n", what, found)
	if found != expected {
		fmt.Fprintf(os.Stderr, "%s: found %#x, expected %#x\n", what, found, expected)
		failures++
	}
}

func main() {
	logger.ChangePackageLogLevel("i2c", logger.InfoLevel)
	u1, err := i2c.NewI2C(0x20, 1)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer u1.Close()
	check("write IODIR1", 0, 0, u1.WriteRegU8(iodir1, 0x00))
	check("write OLAT1", 0, 0, u1.WriteRegU8(olat1, 0x3C))
	value, err := u1.ReadRegU8(olat1)
	check("OLAT1", uint16(value), 0x3C, err)
	value, err = u1.ReadRegU8(iodir0)
	check("IODIR0", uint16(value), 0xFF, err)
	// IODIR0 then its partner IODIR1, as one read after the command.
	word, err := u1.ReadRegU16LE(iodir0)
	check("IODIR0 | IODIR1 << 8", word, 0x00FF, err)
	u2, err := i2c.NewI2C(0x23, 1)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer u2.Close()
	value, err = u2.ReadRegU8(iodir1)
	check("U2 IODIR1", uint16(value), 0xFF, err)
	_, err = i2c.NewI2C(0x20, 2)
	check("no /dev/i2c-2", 0, 0, nil)
	if err == nil {
		fmt.Fprintln(os.Stderr, "/dev/i2c-2 opened, but only bus 1 is served")
		failures++
	}
	if failures != 0 {
		os.Exit(1)
	}
}
