/* Cases of the preload library that a program meets through the C library alone: every way
 * to close, duplicate or replace a descriptor, every way to move bytes, fork, many
 * descriptors at once, a server that stops answering. Run with LD_PRELOAD and
 * MCP23016_SOCKET set, against a board with a chip at 0x20.
 *
 *   preload_cases descriptors      closing, duplicating, reusing; read/write in every form; fopen
 *   preload_cases after-exec FD    (run by the descriptors case through exec)
 *   preload_cases fork N           parent and child each make N reads of their own register
 *   preload_cases connections N    N device descriptors open at once, each used
 *   preload_cases limit            opens until refused: the error must not be EACCES
 *   preload_cases stopped PID      stops the server PID mid-use: ETIMEDOUT, then goes on
 *
 * Prints "ok CASE" per case; exits 1 with "FAILED: ..." at the first wrong answer. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "case_fail.h"

/* Drives the descriptor handling of the preload library from the outside: main picks one case by
   its first argument, and the case checks the device by register reads and writes sent as
   I2C_SMBUS ioctls. IODIR0 is only read here and expected at 0xFF, while IPOL0 and IPOL1 are the
   scratch registers that carry test values. The descriptors case runs through two tables of
   closing and duplicating functions, shares file_path with its helper, and ends by executing this
   program again for after-exec. A wrong answer leaves through fail or a nonzero child status, so a
   later step can rely on what earlier steps left behind. */
enum { ADDRESS = 0x20, IPOL0 = 0x04, IPOL1 = 0x05, IODIR0 = 0x06 };

/* Set from argv[0] and handed to execl, which does not search PATH, so the program must be started
   by a path that still resolves from the current directory. */
static const char* program;

/* The extra flags are ORed in, which is how the exec case gets its O_CLOEXEC device. The slave
   address belongs to the open device, so it is set on every open before the first transfer. */
static int open_device(int flags) {
    int fd = open("/dev/i2c-1", O_RDWR | flags);
    if (fd < 0) fail("open /dev/i2c-1: %s", strerror(errno));
    if (ioctl(fd, I2C_SLAVE, ADDRESS) != 0) fail("I2C_SLAVE on %d: %s", fd, strerror(errno));
    return fd;
}

/* The request carries only a pointer to data, so a read puts its result straight into the caller's
   union, which must stay alive for the length of the call. */
static int smbus(int fd, char read_write, unsigned char command, int size, union i2c_smbus_data* data) {
    struct i2c_smbus_ioctl_data request = {(unsigned char)read_write, command, (unsigned)size, data};
    return ioctl(fd, I2C_SMBUS, &request);
}

/* The register's value, or -1 with errno set. */
static int read_register(int fd, unsigned char reg) {
    union i2c_smbus_data data;
    if (smbus(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data) != 0) return -1;
    /* The byte is unsigned, so a good read gives 0 to 255 and cannot be mistaken for the -1 of a
       failure. */
    return data.byte;
}

static void write_register(int fd, unsigned char reg, unsigned char value) {
    union i2c_smbus_data data;
    data.byte = value;
    if (smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data) != 0) fail("write 0x%02x on %d: %s", reg, fd, strerror(errno));
}

static void expect_register(int fd, unsigned char reg, int expected, const char* what) {
    int found = read_register(fd, reg);
    /* A failed read comes back as -1, which matches no expected register value, so errors and
       wrong values are both caught here; errno is only worth printing for the first kind. */
    if (found != expected) fail("%s: register 0x%02x read %d (%s), expected %d", what, reg, found, found < 0 ? strerror(errno) : "", expected);
}

/* fd must be a plain file or pipe now: a round trip of bytes through it. */
static void expect_plain_pipe(int read_end, int write_end, const char* what) {
    char got[4] = {0};
    /* Three bytes fit in an empty pipe, so one process can write them and then read them back
       without blocking. */
    if (write(write_end, "abc", 3) != 3) fail("%s: write to the pipe: %s", what, strerror(errno));
    if (read(read_end, got, 3) != 3 || memcmp(got, "abc", 3) != 0) fail("%s: read from the pipe: %s", what, strerror(errno));
}

static char file_path[64];

static void expect_plain_file(int expected_fd, const char* what) {
    int fd = open(file_path, O_RDONLY);
    /* open takes the lowest free number. Getting expected_fd back therefore shows that the closing
       really freed it, provided that no lower number was free beforehand. */
    if (fd != expected_fd) fail("%s: the file opened as %d, expected the freed number %d", what, fd, expected_fd);
    /* The zeroed buffer is read one byte short of its size, so it stays terminated for strcmp. */
    char got[16] = {0};
    ssize_t n = read(fd, got, sizeof got - 1);
    if (n != 5 || strcmp(got, "plain") != 0) fail("%s: reading the file on %d gave %zd (%s)", what, fd, n, strerror(errno));
    /* Two bytes from offset 1 of "plain" are "la"; "pl" here would mean that the offset was
       ignored, as it is for the device. */
    n = pread(fd, got, 2, 1);
    if (n != 2 || memcmp(got, "la", 2) != 0) fail("%s: pread of the file gave %zd", what, n);
    close(fd);
}

/* The ways to close a descriptor. */
static void close_plain(int fd) { close(fd); }
static void close_syscall(int fd) { syscall(SYS_close, fd); }
static void close_range_call(int fd) { close_range((unsigned)fd, (unsigned)fd, 0); }
/* The range runs to the highest possible number, so this closes fd and everything above it, as
   closefrom does below. A caller must hold nothing it still needs at a higher number. */
static void close_range_syscall(int fd) { syscall(SYS_close_range, (unsigned)fd, ~0U, 0); }
static void close_from(int fd) { closefrom(fd); }
/* The dup2 closes the device implicitly, without a close call naming it. Afterwards fd is
   /dev/null, and the last close frees the number for the reuse check. */
static void close_dup2_over(int fd) {
    int spare = open("/dev/null", O_RDONLY);
    dup2(spare, fd);
    close(spare);
    close(fd);
}

/* The name goes into both the success line and the failure messages; the function must leave the
   number of fd free. */
static const struct {
    const char* name;
    void (*close)(int);
} closings[] = {
    {"close", close_plain},           {"syscall(SYS_close)", close_syscall},
    {"close_range", close_range_call}, {"syscall(SYS_close_range)", close_range_syscall},
    {"closefrom", close_from},         {"dup2 of /dev/null over it, then close", close_dup2_over},
};

/* The ways to duplicate one; the duplicate is the device. */
static int dup_plain(int fd) { return dup(fd); }
/* The duplicates get fixed, high numbers, well away from the low ones that open hands out. The
   largest, 300, needs a descriptor limit above it. */
static int dup2_call(int fd) { return dup2(fd, 100); }
static int dup3_call(int fd) { return dup3(fd, 101, O_CLOEXEC); }
static int dupfd(int fd) { return fcntl(fd, F_DUPFD, 200); }
static int dupfd_cloexec(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 300); }
static int dup_syscall(int fd) { return (int)syscall(SYS_dup, fd); }
static int dup3_syscall(int fd) { return (int)syscall(SYS_dup3, fd, 102, 0); }

static const struct {
    const char* name;
    int (*duplicate)(int);
} duplications[] = {
    {"dup", dup_plain},   {"dup2", dup2_call},
    {"dup3", dup3_call},  {"fcntl F_DUPFD", dupfd},
    {"fcntl F_DUPFD_CLOEXEC", dupfd_cloexec}, {"syscall(SYS_dup)", dup_syscall},
    {"syscall(SYS_dup3)", dup3_syscall},
};

static void descriptors(void) {
    /* The process id in the name keeps runs at the same time from sharing a file. */
    snprintf(file_path, sizeof file_path, "/tmp/preload-cases-%d", (int)getpid());
    FILE* plain = fopen(file_path, "w");
    /* fclose both flushes the text, so a write error shows up here, and gives its number back
       before the loops start to check which numbers are reused. */
    if (plain == NULL || fputs("plain", plain) < 0 || fclose(plain) != 0) fail("cannot write %s", file_path);

    for (size_t i = 0; i < sizeof closings / sizeof closings[0]; ++i) {
        int fd = open_device(0);
        /* Shows that fd was a working device before the closing, so that the check after it tests
           a real change. */
        expect_register(fd, IODIR0, 0xFF, closings[i].name);
        closings[i].close(fd);
        expect_plain_file(fd, closings[i].name);
        /* And the number reused by a pipe. */
        fd = open_device(0);
        closings[i].close(fd);
        int ends[2];
        /* A pipe takes the two lowest free numbers, and either end may be the one that reuses fd. */
        if (pipe(ends) != 0 || (ends[0] != fd && ends[1] != fd)) fail("%s: the pipe did not take number %d", closings[i].name, fd);
        expect_plain_pipe(ends[0], ends[1], closings[i].name);
        close(ends[0]);
        close(ends[1]);
        printf("ok closed by %s, the number reused\n", closings[i].name);
    }

    for (size_t i = 0; i < sizeof duplications / sizeof duplications[0]; ++i) {
        int fd = open_device(0);
        int copy = duplications[i].duplicate(fd);
        if (copy < 0) fail("%s: %s", duplications[i].name, strerror(errno));
        /* One open device: the address set on one is the other's, as on a kernel. */
        if (ioctl(fd, I2C_SLAVE, 0x21) != 0 || ioctl(copy, I2C_SLAVE, ADDRESS) != 0) fail("%s: I2C_SLAVE", duplications[i].name);
        /* The value differs for each way of duplicating, for example 0x12 for dup3 at index 2, so
           a value left by the previous round cannot pass. The write through fd reaches the chip
           only if the address set through copy applies to fd too. */
        write_register(fd, IPOL0, (unsigned char)(0x10 + i));
        /* The original goes first: the duplicate has to keep the device open by itself. */
        close(fd);
        expect_register(copy, IPOL0, (int)(0x10 + i), duplications[i].name);
        close(copy);
        printf("ok the duplicate by %s is the device\n", duplications[i].name);
    }

    {
        int fd = (int)syscall(SYS_openat, AT_FDCWD, "/dev/i2c-1", O_RDWR);
        if (fd < 0 || ioctl(fd, I2C_SLAVE, ADDRESS) != 0) fail("syscall(SYS_openat) of the device: %s", strerror(errno));
        expect_register(fd, IODIR0, 0xFF, "opened by syscall(SYS_openat)");
        close(fd);
        printf("ok syscall(SYS_openat) opens the device\n");
    }

    {
        int fd = open_device(0);
        int ends[2];
        /* From here fd and ends[0] are the same read end, so the round trip below reads through
           the number that used to be the device. */
        if (pipe(ends) != 0 || dup2(ends[0], fd) != fd) fail("dup2 of a pipe over the device: %s", strerror(errno));
        expect_plain_pipe(fd, ends[1], "dup2 of a pipe over the device");
        close(ends[0]);
        close(ends[1]);
        close(fd);
        printf("ok dup2 of a pipe over the device makes it the pipe\n");
    }

    {
        /* Every form of read and write; the position means nothing to the device. */
        int fd = open_device(0);
        unsigned char out[2] = {IPOL1, 0x3C}, in[2] = {0, 0};
        /* The first byte written selects the register and the next is its value, so this puts 0x3C
           into IPOL1. */
        if (pwrite(fd, out, 2, 12345) != 2) fail("pwrite: %s", strerror(errno));
        /* A write of one byte only selects the register; the read that follows starts there. */
        if (pwrite64(fd, out, 1, 0) != 1 || pread64(fd, in, 1, 777) != 1 || in[0] != 0x3C) fail("pwrite64/pread64: %s, read 0x%02x", strerror(errno), in[0]);
        /* A new value, so that the next check cannot pass on the 0x3C already in the register. */
        out[1] = 0x3D;
        if (write(fd, out, 2) != 2 || write(fd, out, 1) != 1 || pread(fd, in, 1, 0) != 1 || in[0] != 0x3D) fail("write/pread: %s", strerror(errno));
        /* Each piece is a transfer of its own, as the kernel runs them on i2c-dev. */
        unsigned char first[2] = {IPOL0, 0x51}, second[2] = {IPOL1, 0x52}, command = IPOL0;
        /* The empty piece in the middle must be passed over and adds nothing to the count: 2 + 0 +
           2 = 4. If the pieces were joined into one transfer, the 0x05 that selects IPOL1 would
           arrive as data instead. */
        struct iovec pieces[3] = {{first, 2}, {NULL, 0}, {second, 2}};
        if (writev(fd, pieces, 3) != 4) fail("writev: %s", strerror(errno));
        expect_register(fd, IPOL0, 0x51, "writev's first piece");
        expect_register(fd, IPOL1, 0x52, "writev's second piece");
        struct iovec select = {&command, 1};
        if (pwritev(fd, &select, 1, 99) != 1) fail("pwritev: %s", strerror(errno));
        struct iovec into[2] = {{&in[0], 1}, {&in[1], 1}};
        /* The second piece continues where the first stopped: IPOL0 gives 0x51, then IPOL1 gives
           0x52. */
        if (readv(fd, into, 2) != 2 || in[0] != 0x51 || in[1] != 0x52) fail("readv: %s, read 0x%02x 0x%02x", strerror(errno), in[0], in[1]);
        /* The register is selected again, because the reads before this have moved on from IPOL0. */
        if (pwritev(fd, &select, 1, 0) != 1 || preadv(fd, into, 1, 5) != 1 || in[0] != 0x51) fail("preadv: %s", strerror(errno));
        close(fd);
        printf("ok read, write, pread, pwrite, pread64, pwrite64, readv, writev, preadv, pwritev\n");
    }

    for (int large = 0; large < 2; ++large) {
        FILE* stream = large ? fopen64("/dev/i2c-1", "r+") : fopen("/dev/i2c-1", "r+e");
        const char* name = large ? "fopen64" : "fopen";
        if (stream == NULL) fail("%s: %s", name, strerror(errno));
        /* Without a buffer each fwrite reaches the device as its own transfer; buffered, the value
           write and the register select could be merged into one. */
        setvbuf(stream, NULL, _IONBF, 0);
        if (ioctl(fileno(stream), I2C_SLAVE, ADDRESS) != 0) fail("%s: I2C_SLAVE on fileno: %s", name, strerror(errno));
        unsigned char out[2] = {IPOL0, (unsigned char)(0x61 + large)}, in = 0;
        if (fwrite(out, 1, 2, stream) != 2 || fwrite(out, 1, 1, stream) != 1 || fread(&in, 1, 1, stream) != 1) fail("%s: fwrite/fread", name);
        if (in != out[1]) fail("%s: read 0x%02x, expected 0x%02x", name, in, out[1]);
        expect_register(fileno(stream), IPOL0, out[1], name);
        /* The number has to be taken while the stream is open; after fclose it is checked to be
           free again. */
        int number = fileno(stream);
        if (fclose(stream) != 0) fail("%s: fclose: %s", name, strerror(errno));
        expect_plain_file(number, name);
        printf("ok %s of the device\n", name);
    }
    unlink(file_path);

    {
        /* Through an exec: a device without O_CLOEXEC stays the device, one with it is gone. */
        int kept = open_device(0);
        int closed = open_device(O_CLOEXEC);
        write_register(kept, IPOL1, 0x77);
        char kept_text[16], closed_text[16];
        snprintf(kept_text, sizeof kept_text, "%d", kept);
        snprintf(closed_text, sizeof closed_text, "%d", closed);
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            execl(program, program, "after-exec", kept_text, closed_text, (char*)NULL);
            /* Reached only if execl fails; the status 127 then fails the parent's check. */
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the program after exec failed");
        close(kept);
        close(closed);
    }
}

static void after_exec(int kept, int closed) {
    /* F_GETFD only looks at the descriptor, so EBADF means that the exec closed it. */
    if (fcntl(closed, F_GETFD) != -1 || errno != EBADF) fail("after exec: the O_CLOEXEC device %d is still open", closed);
    int ends[2];
    if (pipe(ends) != 0 || ends[0] != closed) fail("after exec: the pipe did not take number %d", closed);
    expect_plain_pipe(ends[0], ends[1], "after exec, the freed number");
    /* The address is set anew, so the read below shows that the descriptor is still the device,
       not that its address outlived the exec. */
    if (ioctl(kept, I2C_SLAVE, ADDRESS) != 0) fail("after exec: I2C_SLAVE on %d: %s", kept, strerror(errno));
    expect_register(kept, IPOL1, 0x77, "after exec, the kept device");
    printf("ok through exec: the device kept, the O_CLOEXEC one closed and its number free\n");
}

static void forked(int reads) {
    int fd = open_device(0);
    /* The two values are complements, so they differ in every bit, and an answer delivered to the
       wrong process is always counted as wrong. */
    write_register(fd, IPOL0, 0x5A);
    write_register(fd, IPOL1, 0xA5);
    fflush(stdout);
    pid_t child = fork();
    if (child < 0) fail("fork: %s", strerror(errno));
    const unsigned char reg = child == 0 ? IPOL1 : IPOL0;
    const int expected = child == 0 ? 0xA5 : 0x5A;
    int wrong = 0;
    for (int i = 0; i < reads; ++i) {
        /* A failed read gives -1 and counts as wrong too. Counting instead of stopping lets the
           parent still collect its child. */
        if (read_register(fd, reg) != expected) ++wrong;
    }
    if (child == 0) {
        if (wrong != 0) fprintf(stderr, "FAILED: the child got %d of %d reads wrong\n", wrong, reads);
        /* The child leaves by _exit, so it neither returns into main nor flushes the stdio buffers
           it inherited. */
        _exit(wrong == 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the child's reads");
    if (wrong != 0) fail("the parent got %d of %d reads wrong", wrong, reads);
    printf("ok parent and child made %d reads each, every answer right\n", reads);
}

/* Raises the soft limit only, never lowers it, and stops at the hard limit: with soft 1024 and
   hard 4096, a wish for 5000 gives 4096. */
static void raise_file_limit(int wanted) {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < (rlim_t)wanted) {
        limit.rlim_cur = limit.rlim_max < (rlim_t)wanted ? limit.rlim_max : (rlim_t)wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

static void connections(int count) {
    /* The 64 on top leave room for the standard streams and other descriptors besides the devices. */
    raise_file_limit(count + 64);
    int* fds = calloc((size_t)count, sizeof *fds);
    /* Opening, using and closing are separate loops, so that all the descriptors are open together
       while each is read. */
    for (int i = 0; i < count; ++i) fds[i] = open_device(0);
    for (int i = 0; i < count; ++i) expect_register(fds[i], IODIR0, 0xFF, "one of many");
    for (int i = 0; i < count; ++i) close(fds[i]);
    free(fds);
    printf("ok %d device descriptors open at once, each served\n", count);
}

static void limit(void) {
    for (int i = 0; i < 4096; ++i) {
        int fd = open("/dev/i2c-1", O_RDWR);
        /* The descriptor is kept open on purpose: the opens have to pile up until one is refused,
           and the exit of the process closes them. */
        if (fd >= 0) continue;
        if (errno != EAGAIN && errno != EMFILE) fail("open number %d failed with %s, not EAGAIN or EMFILE", i + 1, strerror(errno));
        printf("ok open number %d refused: %s\n", i + 1, errno == EAGAIN ? "EAGAIN" : "EMFILE");
        return;
    }
    fail("4096 opens and no limit reached");
}

static double seconds_now(void) {
    struct timespec now;
    /* The monotonic clock does not jump when the system time is set, so the measured waits hold. */
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* A read that must time out within [least, most] seconds. */
static void expect_timeout(int fd, double least, double most, const char* what) {
    double start = seconds_now();
    int found = read_register(fd, IODIR0);
    double took = seconds_now() - start;
    if (found >= 0 || errno != ETIMEDOUT) fail("%s: read gave %d (%s), expected ETIMEDOUT", what, found, strerror(errno));
    /* The lower bound catches an error returned without waiting, the upper one a time limit that
       was not applied. */
    if (took < least || took > most) fail("%s: timed out after %.3f s, expected %.1f to %.1f s", what, took, least, most);
    printf("ok %s: ETIMEDOUT after %.2f s\n", what, took);
}

static void stopped(pid_t server) {
    int fd = open_device(0);
    expect_register(fd, IODIR0, 0xFF, "before the stop");
    if (kill(server, SIGSTOP) != 0) fail("SIGSTOP: %s", strerror(errno));
    expect_timeout(fd, 0.9, 5.0, "the default time limit of 1 s");
    /* I2C_TIMEOUT counts in units of 10 ms, so 25 is 250 ms. The window below ends at 0.9 s, where
       the first one began, so a limit still at 1 s cannot pass. */
    if (ioctl(fd, I2C_TIMEOUT, 25) != 0) fail("I2C_TIMEOUT: %s", strerror(errno));
    expect_timeout(fd, 0.2, 0.9, "I2C_TIMEOUT 25 (250 ms)");
    if (kill(server, SIGCONT) != 0) fail("SIGCONT: %s", strerror(errno));
    /* The same descriptor must work again after two timeouts, with the limit of 250 ms still set. */
    expect_register(fd, IODIR0, 0xFF, "after the server went on");
    printf("ok served again once the server goes on\n");
    close(fd);
}

int main(int argc, char** argv) {
    program = argv[0];
    /* The default action of SIGALRM ends the process. A forked child does not inherit the alarm,
       but the program run by exec sets its own here. */
    alarm(120);  /* a hang is a failure, not a stuck test */
    /* Line buffering brings out each "ok" line as it is printed, even into a pipe, so the output
       shows how far a run got. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "descriptors") == 0) descriptors();
    else if (strcmp(what, "after-exec") == 0 && argc == 4) after_exec(atoi(argv[2]), atoi(argv[3]));
    else if (strcmp(what, "fork") == 0 && argc == 3) forked(atoi(argv[2]));
    else if (strcmp(what, "connections") == 0 && argc == 3) connections(atoi(argv[2]));
    else if (strcmp(what, "limit") == 0) limit();
    else if (strcmp(what, "stopped") == 0 && argc == 3) stopped((pid_t)atoi(argv[2]));
    else {
        /* Status 2 keeps a wrong call, including a missing argument, apart from a failed case,
           which exits with 1. */
        fprintf(stderr, "usage: preload_cases descriptors | fork N | connections N | limit | stopped PID\n");
        return 2;
    }
    return 0;
}
