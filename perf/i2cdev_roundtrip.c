/* The round trip of an SMBus byte-data read from a C client through the preload library:
 * opens /dev/i2c-1 (LD_PRELOAD=libmcp23016-i2cdev.so, MCP23016_SOCKET set), then reads one
 * register so many times and prints "reads<TAB>seconds<TAB>reads per second".
 *
 * usage: mcp23016-perf-i2cdev [READS] */
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    long reads = argc > 1 ? strtol(argv[1], NULL, 10) : 20000;
    if (reads <= 0) {
        fprintf(stderr, "usage: mcp23016-perf-i2cdev [READS]\n");
        return 2;
    }
    int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0) {
        perror("/dev/i2c-1");
        return 1;
    }
    if (ioctl(fd, I2C_SLAVE, 0x20) != 0) {
        perror("I2C_SLAVE");
        return 1;
    }
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data request = {I2C_SMBUS_READ, 0x06, I2C_SMBUS_BYTE_DATA, &data};
    double start = now_seconds();
    for (long i = 0; i < reads; ++i) {
        if (ioctl(fd, I2C_SMBUS, &request) != 0 || data.byte != 0xFF) {
            fprintf(stderr, "read %ld failed or gave %#x, not IODIR0's 0xff\n", i, data.byte);
            return 1;
        }
    }
    double seconds = now_seconds() - start;
    close(fd);
    printf("%ld\t%.6f\t%.0f\n", reads, seconds, (double)reads / seconds);
    return 0;
}
