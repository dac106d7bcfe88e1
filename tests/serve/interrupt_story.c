/* A driver's init and an interrupt story in C on libi2c (i2c-tools), unmodified, through the
 * preload library: see interrupt_story.py for the story.
 *
 * usage: interrupt_story BENCH   (run with LD_PRELOAD and MCP23016_SOCKET set) */
#include <errno.h>
#include <fcntl.h>
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

enum { address = 0x20, gp0 = 0x00, olat1 = 0x03, iodir1 = 0x07, intcap0 = 0x08 };

static const char* bench;

static void ctl(const char* step, int status) {
    pid_t child = fork();
    if (child == 0) {
        execl(bench, bench, "ctl", step, (char*)NULL);
        _exit(127);
    }
    int how = 0;
    if (child < 0 || waitpid(child, &how, 0) != child || !WIFEXITED(how) || WEXITSTATUS(how) != status) {
        fprintf(stderr, "ctl %s: did not exit with %d\n", step, status);
        exit(1);
    }
}

static void same(const char* what, int found, int expected) {
    if (found != expected) {
        fprintf(stderr, "%s: found %#x, expected %#x\n", what, found, expected);
        exit(1);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: interrupt_story BENCH\n");
        return 2;
    }
    bench = argv[1];
    int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0) {
        perror("/dev/i2c-1");
        return 1;
    }
    unsigned long funcs = 0;
    same("I2C_FUNCS", ioctl(fd, I2C_FUNCS, &funcs), 0);
    same("byte data in I2C_FUNCS", (funcs & I2C_FUNC_SMBUS_BYTE_DATA) != 0, 1);
    same("I2C_SLAVE", ioctl(fd, I2C_SLAVE, address), 0);

    same("IODIR1 written", i2c_smbus_write_byte_data(fd, iodir1, 0x00), 0);
    same("OLAT1 written", i2c_smbus_write_byte_data(fd, olat1, 0x00), 0);
    same("GP0 at init", i2c_smbus_read_byte_data(fd, gp0), 0xFF);
    ctl("expect INT high", 0);

    ctl("set GP0.0 low", 0);
    ctl("wait 17ms", 0);
    ctl("expect INT low", 0);
    ctl("expect INT high", 1);  /* a failed expectation is exit status 1 */
    same("INTCAP0", i2c_smbus_read_byte_data(fd, intcap0), 0xFE);
    same("GP0", i2c_smbus_read_byte_data(fd, gp0), 0xFE);
    same("OLAT1 written", i2c_smbus_write_byte_data(fd, olat1, 0x80), 0);
    ctl("expect GP1.7 high", 0);
    ctl("wait 16ms", 0);
    ctl("expect INT high", 0);

    /* Plain write() and read() on the descriptor: command byte, then a read from there. */
    unsigned char command = olat1, value = 0;
    same("write()", (int)write(fd, &command, 1), 1);
    same("read()", (int)read(fd, &value, 1), 1);
    same("OLAT1 through read()", value, 0x80);

    /* Refused as an adapter without them refuses them. */
    same("I2C_TENBIT 1", ioctl(fd, I2C_TENBIT, 1) == -1 && errno == EOPNOTSUPP, 1);
    same("I2C_PEC 1", ioctl(fd, I2C_PEC, 1) == -1 && errno == EOPNOTSUPP, 1);
    same("I2C_SLAVE 0x80", ioctl(fd, I2C_SLAVE, 0x80) == -1 && errno == EINVAL, 1);
    same("I2C_SLAVE 0x21", ioctl(fd, I2C_SLAVE, 0x21), 0);
    same("a read at 0x21", i2c_smbus_read_byte_data(fd, gp0) < 0 && errno == ENXIO, 1);
    close(fd);
    printf("C story passed\n");
    return 0;
}
