/* A C client of the served board for mcp23016-bench exec, built three ways by the tests:
 * dynamically, statically (gcc -static) and with every device call a raw syscall() (RAW
 * defined), so that no C library function stands between the program and the kernel.
 *
 *   exec_client story     IODIR1, OLAT1 and back through SMBus, I2C_RDWR, read() and write()
 *   exec_client fork N    parent and child each N byte-data reads of their own register
 *   exec_client files     the program's other I/O beside the device, and numbers reused
 *
 * Prints what it found; exits 0 when every answer was the chip's, 1 otherwise. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef RAW
#define OPEN(path, flags) ((int)syscall(SYS_openat, AT_FDCWD, path, flags, 0))
#define IOCTL(fd, request, arg) ((int)syscall(SYS_ioctl, fd, request, arg))
#define READ(fd, buffer, n) ((ssize_t)syscall(SYS_read, fd, buffer, n))
#define WRITE(fd, buffer, n) ((ssize_t)syscall(SYS_write, fd, buffer, n))
#define CLOSE(fd) ((int)syscall(SYS_close, fd))
#else
#define OPEN(path, flags) open(path, flags)
#define IOCTL(fd, request, arg) ioctl(fd, request, arg)
#define READ(fd, buffer, n) read(fd, buffer, n)
#define WRITE(fd, buffer, n) write(fd, buffer, n)
#define CLOSE(fd) close(fd)
#endif

enum { U1 = 0x20, U2 = 0x23, GP0 = 0x00, GP1 = 0x01, OLAT1 = 0x03, IODIR0 = 0x06, IODIR1 = 0x07 };

static int failures = 0;

static void check(const char* what, long found, long expected) {
    printf("%s: %#lx%s\n", what, found, found == expected ? "" : " WRONG");
    if (found != expected) {
        fprintf(stderr, "%s: found %#lx, expected %#lx\n", what, found, expected);
        ++failures;
    }
}

static int open_device(void) {
    int fd = OPEN("/dev/i2c-1", O_RDWR);
    if (fd < 0) {
        perror("/dev/i2c-1");
        exit(1);
    }
    return fd;
}

static long smbus(int fd, char read_write, unsigned char command, int size, union i2c_smbus_data* data) {
    struct i2c_smbus_ioctl_data request = {(unsigned char)read_write, command, (unsigned)size, data};
    return IOCTL(fd, I2C_SMBUS, &request) == 0 ? 0 : -errno;
}

static long read_byte_data(int fd, unsigned char command) {
    union i2c_smbus_data data;
    long status = smbus(fd, I2C_SMBUS_READ, command, I2C_SMBUS_BYTE_DATA, &data);
    return status != 0 ? status : data.byte;
}

static long write_byte_data(int fd, unsigned char command, unsigned char value) {
    union i2c_smbus_data data;
    data.byte = value;
    return smbus(fd, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE_DATA, &data);
}

static int story(void) {
    int fd = open_device();
    unsigned long funcs = 0;
    check("I2C_FUNCS has I2C", IOCTL(fd, I2C_FUNCS, &funcs) == 0 && (funcs & I2C_FUNC_I2C) != 0, 1);
    check("I2C_SLAVE 0x20", IOCTL(fd, I2C_SLAVE, U1), 0);
    check("write IODIR1", write_byte_data(fd, IODIR1, 0x00), 0);
    check("write OLAT1", write_byte_data(fd, OLAT1, 0x5A), 0);
    check("OLAT1", read_byte_data(fd, OLAT1), 0x5A);
    check("IODIR0", read_byte_data(fd, IODIR0), 0xFF);
    union i2c_smbus_data word;
    check("word GP0", smbus(fd, I2C_SMBUS_READ, GP0, I2C_SMBUS_WORD_DATA, &word), 0);
    check("GP0 | GP1 << 8", word.word, 0x5A00);  /* GP0 floats low on this board */
    /* write() the command, read() two bytes: OLAT1 and its partner OLAT0. */
    unsigned char command = OLAT1, two[2] = {0, 0};
    check("write() command", WRITE(fd, &command, 1), 1);
    check("read() two", READ(fd, two, 2), 2);
    check("read() OLAT1", two[0], 0x5A);
    check("read() OLAT0", two[1], 0x00);
    /* I2C_RDWR to the second chip: IODIR0 and IODIR1 after a repeated start. */
    unsigned char index = IODIR0, in[2] = {0, 0};
    struct i2c_msg messages[2] = {{U2, 0, 1, &index}, {U2, I2C_M_RD, 2, in}};
    struct i2c_rdwr_ioctl_data transfer = {messages, 2};
    check("I2C_RDWR", IOCTL(fd, I2C_RDWR, &transfer), 2);
    check("U2 IODIR0", in[0], 0xFF);
    check("U2 IODIR1", in[1], 0xFF);
    check("no chip at 0x21", IOCTL(fd, I2C_SLAVE, 0x21) == 0 ? read_byte_data(fd, IODIR0) : 0, -ENXIO);
    check("close", CLOSE(fd), 0);
    return failures == 0 ? 0 : 1;
}

/* Parent and child share the descriptor, as after fork on a kernel; each reads its own
 * register with an address of its own file (the child opens one), every answer checked. */
static int forked(long reads) {
    int fd = open_device();
    if (IOCTL(fd, I2C_SLAVE, U1) != 0 || write_byte_data(fd, IODIR1, 0x00) != 0 || write_byte_data(fd, OLAT1, 0xA5) != 0) {
        perror("setting up");
        return 1;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    int own = child == 0 ? open_device() : fd;
    if (child == 0 && IOCTL(own, I2C_SLAVE, U2) != 0) _exit(1);
    long wrong = 0;
    for (long i = 0; i < reads; ++i) {
        /* The parent reads U1's OLAT1 (0xA5) on the shared file, the child U2's IODIR0. */
        long value = read_byte_data(own, child == 0 ? IODIR0 : OLAT1);
        if (value != (child == 0 ? 0xFF : 0xA5)) ++wrong;
    }
    if (child == 0) {
        /* The shared file still has the parent's address. */
        long shared = read_byte_data(fd, OLAT1);
        _exit(wrong == 0 && shared == 0xA5 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    check("parent's wrong answers", wrong, 0);
    check("child's status", WIFEXITED(status) ? WEXITSTATUS(status) : 255, 0);
    return failures == 0 ? 0 : 1;
}

/* Ordinary files, pipes and sockets beside the device, on numbers of every kind: the program
 * sees its own data, and a number that was the device and is now a file is that file. */
static int files(const char* scratch) {
    int device = open_device();
    check("I2C_SLAVE", IOCTL(device, I2C_SLAVE, U1), 0);
    int file = open(scratch, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file < 0) {
        perror(scratch);
        return 1;
    }
    char text[] = "not a chip";
    char back[sizeof text] = {0};
    struct iovec piece = {back, sizeof text};
    check("write file", write(file, text, sizeof text), sizeof text);
    check("pread file", pread(file, back, sizeof text, 0), sizeof text);
    check("file's bytes", memcmp(back, text, sizeof text), 0);
    memset(back, 0, sizeof back);
    check("preadv file", preadv(file, &piece, 1, 0), sizeof text);
    check("file's bytes by preadv", memcmp(back, text, sizeof text), 0);
    /* A file at a number among the device's, by dup2, then by F_DUPFD. */
    int high = device + 1;
    check("dup2 file high", dup2(file, high), high);
    memset(back, 0, sizeof back);
    check("pread high", pread(high, back, sizeof text, 0), sizeof text);
    check("high file's bytes", memcmp(back, text, sizeof text), 0);
    int pipe_ends[2];
    check("pipe", pipe(pipe_ends), 0);
    int high_pipe = fcntl(pipe_ends[1], F_DUPFD, device);
    check("pipe F_DUPFD above the device", high_pipe > device, 1);
    check("write high pipe", write(high_pipe, "ab", 2), 2);
    check("read pipe", read(pipe_ends[0], back, 2) == 2 && memcmp(back, "ab", 2) == 0, 1);
    /* The device's copies work as the device and share its address. */
    int copy = dup(device);
    check("dup of the device", read_byte_data(copy, IODIR0), 0xFF);
    int low = 9;
    check("dup2 of the device", dup2(device, low), low);
    check("ioctl on the dup2 copy", read_byte_data(low, IODIR0), 0xFF);
    int cloexec = fcntl(device, F_DUPFD_CLOEXEC, 0);
    check("F_DUPFD_CLOEXEC of the device", read_byte_data(cloexec, IODIR0), 0xFF);
    check("close-on-exec kept", (fcntl(cloexec, F_GETFD) & FD_CLOEXEC) != 0, 1);
    /* fopen, which opens inside the C library. */
    FILE* stream = fopen("/dev/i2c-1", "r+");
    check("fopen", stream != NULL, 1);
    if (stream != NULL) {
        check("I2C_SLAVE on fopen's descriptor", IOCTL(fileno(stream), I2C_SLAVE, U2), 0);
        check("U2 IODIR0 through fopen's descriptor", read_byte_data(fileno(stream), IODIR0), 0xFF);
        fclose(stream);
    }
    /* The device's number given to a file: the file's bytes, not a transfer. */
    check("close device", close(device), 0);
    check("dup2 file onto the device's number", dup2(file, device), device);
    memset(back, 0, sizeof back);
    check("read file on the old number", pread(device, back, sizeof text, 0), sizeof text);
    check("its bytes", memcmp(back, text, sizeof text), 0);
    check("ioctl I2C_SLAVE on the file", IOCTL(device, I2C_SLAVE, U1) == 0 ? 0 : errno, ENOTTY);
    /* A socket pair at a high number. */
    int sockets[2];
    check("socketpair", socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    int high_socket = dup2(sockets[0], high + 1);
    check("send high socket", send(high_socket, "cd", 2, 0), 2);
    check("write back", write(sockets[1], "ef", 2), 2);
    check("read high socket", read(high_socket, back, 2) == 2 && memcmp(back, "ef", 2) == 0, 1);
    check("socket's other end", read(sockets[1], back, 2) == 2 && memcmp(back, "cd", 2) == 0, 1);
    unlink(scratch);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc >= 2 && strcmp(argv[1], "story") == 0) return story();
    if (argc >= 3 && strcmp(argv[1], "fork") == 0) return forked(strtol(argv[2], NULL, 10));
    if (argc >= 3 && strcmp(argv[1], "files") == 0) return files(argv[2]);
    fprintf(stderr, "usage: exec_client story | fork READS | files SCRATCH\n");
    return 2;
}
