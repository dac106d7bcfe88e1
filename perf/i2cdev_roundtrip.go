// The round trip of a Go driver on Debian's github.com/d2r2/go-i2c under mcp23016-bench
// exec: reads IODIR0 of the chip at 0x20 so many times (each read is two transactions, the
// register's index written, then one byte read) and prints
// "reads<TAB>seconds<TAB>reads per second".
//
// usage: mcp23016-perf-i2cdev-go [READS]
package main

import (
	"fmt"
	"os"
	"strconv"
	"time"

	i2c "github.com/d2r2/go-i2c"
	logger "github.com/d2r2/go-logger"
)

func main() {
	reads := 20000
	if len(os.Args) > 1 {
		n, err := strconv.Atoi(os.Args[1])
		if err != nil || n <= 0 {
			fmt.Fprintln(os.Stderr, "usage: mcp23016-perf-i2cdev-go [READS]")
			os.Exit(2)
		}
		reads = n
	}
	logger.ChangePackageLogLevel("i2c", logger.InfoLevel)
	chip, err := i2c.NewI2C(0x20, 1)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	start := time.Now()
	for i := 0; i < reads; i++ {
		value, err := chip.ReadRegU8(0x06)
		if err != nil || value != 0xFF {
			fmt.Fprintf(os.Stderr, "read %d failed (%v) or gave %#x, not IODIR0's 0xff\n", i, err, value)
			os.Exit(1)
		}
	}
	seconds := time.Since(start).Seconds()
	chip.Close()
	fmt.Printf("%d\t%.6f\t%.0f\n", reads, seconds, float64(reads)/seconds)
}
