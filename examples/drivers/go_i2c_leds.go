// Lights LEDs on port 1 of the chip at 0x20 (examples/board.scn) through Debian's
// github.com/d2r2/go-i2c, unmodified. Go makes its system calls itself, so it reaches the
// served board under mcp23016-bench exec, which also runs `go run` and what it builds.
package main

import (
	"fmt"
	"os"

	i2c "github.com/d2r2/go-i2c"
	logger "github.com/d2r2/go-logger"
)

const (
	gp0    = 0x00
	olat1  = 0x03
	iodir1 = 0x07
)

func exitOn(err error) {
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

func main() {
	logger.ChangePackageLogLevel("i2c", logger.InfoLevel)
	chip, err := i2c.NewI2C(0x20, 1)
	exitOn(err)
	exitOn(chip.WriteRegU8(iodir1, 0x00)) // port 1 drives
	exitOn(chip.WriteRegU8(olat1, 0x0F))  // four LEDs on
	ports, err := chip.ReadRegU16LE(gp0)  // GP0, then GP1 as the pair's partner
	exitOn(err)
	fmt.Printf("GP0 | GP1 << 8: %#04x\n", ports)
	exitOn(chip.Close())
}
