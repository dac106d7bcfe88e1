/* The preload library knows which descriptors are the device without asking the kernel on
 * each call: every C library function that closes or replaces one is watched. Cases of the
 * functions that do so inside the C library (a stream of fdopen() closed by fclose(), the
 * other names of close() and dup2()), each with the freed number then taken by a kind of
 * file that the library does not watch being made (a pipe, a socket); and the caller's
 * structures copied in every kind of memory: on the stack, in a thread's stack, on a signal's
 * alternate stack, on the heap, and memory that is not there (EFAULT). Run with LD_PRELOAD
 * and MCP23016_SOCKET set, against a board with a chip at 0x20.
 *
 * Prints "ok CASE" per case; exits 1 with "FAILED: ..." at the first wrong answer. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "case_fail.h"

enum { ADDRESS = 0x20, IODIR0 = 0x06, IPOL0 = 0x04 };

int __close(int fd);
int __dup2(int fd, int to);

static int open_device(void) {
    int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0) fail("open /dev/i2c-1: %s", strerror(errno));
    if (ioctl(fd, I2C_SLAVE, ADDRESS) != 0) fail("I2C_SLAVE on %d: %s", fd, strerror(errno));
    return fd;
}

/* A byte-data read with the request and its data where the caller puts them. */
static int read_register_at(int fd, struct i2c_smbus_ioctl_data* request, union i2c_smbus_data* data) {
    request->read_write = I2C_SMBUS_READ;
    request->command = IODIR0;
    request->size = I2C_SMBUS_BYTE_DATA;
    request->data = data;
    if (ioctl(fd, I2C_SMBUS, request) != 0) return -1;
    return data->byte;
}

static int read_register(int fd) {
    struct i2c_smbus_ioctl_data request;
    union i2c_smbus_data data;
    return read_register_at(fd, &request, &data);
}

/* fd is no longer the device: an I2C ioctl on it is whatever its file answers (ENOTTY for a
 * pipe or a socket, as the kernel says), and its bytes go where the file takes them. */
static void expect_not_device(int fd, int other_end, const char* what) {
    union i2c_smbus_data data;
    struct i2c_smbus_ioctl_data request = {I2C_SMBUS_READ, IODIR0, I2C_SMBUS_BYTE_DATA, &data};
    errno = 0;
    if (ioctl(fd, I2C_SMBUS, &request) == 0 || errno != ENOTTY) fail("%s: an I2C ioctl on %d answered %s, not ENOTTY", what, fd, strerror(errno));
    char got[4] = {0};
    if (write(other_end, "abc", 3) != 3 || read(fd, got, 3) != 3 || memcmp(got, "abc", 3) != 0) fail("%s: the bytes of %d did not go through its file", what, fd);
}

static void fclose_of_fdopen(int* reused, int* other_end) {
    int fd = open_device();
    FILE* stream = fdopen(fd, "r+");
    if (stream == NULL) fail("fdopen of the device: %s", strerror(errno));
    if (fileno(stream) != fd || read_register(fd) != 0xFF) fail("fdopen: the stream's descriptor is not the device");
    if (fclose(stream) != 0) fail("fclose: %s", strerror(errno));
    int ends[2];
    if (pipe(ends) != 0 || ends[0] != fd) fail("the pipe did not take the freed number %d", fd);
    *reused = ends[0];
    *other_end = ends[1];
}

static void closed_by_other_name(int* reused, int* other_end) {
    int fd = open_device();
    if (__close(fd) != 0) fail("__close: %s", strerror(errno));
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ends[0] != fd) fail("the socket did not take the freed number %d", fd);
    *reused = ends[0];
    *other_end = ends[1];
}

static void replaced_by_other_name(int* reused, int* other_end) {
    int fd = open_device();
    int ends[2];
    if (pipe(ends) != 0 || __dup2(ends[0], fd) != fd) fail("__dup2 of a pipe over the device: %s", strerror(errno));
    close(ends[0]);
    *reused = fd;
    *other_end = ends[1];
}

static const struct {
    const char* name;
    void (*make)(int* reused, int* other_end);
} unseen_inside[] = {
    {"fclose of a stream of fdopen(), the number taken by a pipe", fclose_of_fdopen},
    {"__close, the number taken by a socket", closed_by_other_name},
    {"__dup2 of a pipe over the device", replaced_by_other_name},
};

static int device;

static void* thread_read(void* result) {
    *(int*)result = read_register(device);
    return NULL;
}

static volatile int handler_read = -2;

static void on_signal(int signal) {
    (void)signal;
    handler_read = read_register(device);
}

int main(void) {
    for (size_t i = 0; i < sizeof unseen_inside / sizeof unseen_inside[0]; ++i) {
        int reused = -1, other_end = -1;
        unseen_inside[i].make(&reused, &other_end);
        expect_not_device(reused, other_end, unseen_inside[i].name);
        close(reused);
        close(other_end);
        printf("ok %s\n", unseen_inside[i].name);
    }

    device = open_device();
    if (read_register(device) != 0xFF) fail("a read with its structures on the stack: %s", strerror(errno));
    printf("ok the caller's structures on its stack\n");

    int from_thread = -1;
    pthread_t thread;
    if (pthread_create(&thread, NULL, thread_read, &from_thread) != 0 || pthread_join(thread, NULL) != 0) fail("pthread");
    if (from_thread != 0xFF) fail("a read from another thread gave %d", from_thread);
    printf("ok on another thread's stack\n");

    size_t alternate_size = 64 * 1024;
    stack_t alternate = {mmap(NULL, alternate_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), 0, alternate_size};
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    action.sa_flags = SA_ONSTACK;
    if (alternate.ss_sp == MAP_FAILED || sigaltstack(&alternate, NULL) != 0 || sigaction(SIGUSR1, &action, NULL) != 0) fail("sigaltstack");
    raise(SIGUSR1);
    if (handler_read != 0xFF) fail("a read from a handler on the alternate stack gave %d", handler_read);
    printf("ok on a signal's alternate stack\n");

    struct i2c_smbus_ioctl_data* request = malloc(sizeof *request);
    union i2c_smbus_data* data = malloc(sizeof *data);
    if (request == NULL || data == NULL || read_register_at(device, request, data) != 0xFF) fail("a read with its structures on the heap: %s", strerror(errno));
    printf("ok on the heap\n");

    /* A page that is there, then one that is not: the request across both, or in the second. */
    long page = sysconf(_SC_PAGESIZE);
    char* pages = mmap(NULL, (size_t)page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || munmap(pages + page, (size_t)page) != 0) fail("mmap");
    struct i2c_smbus_ioctl_data* across = (struct i2c_smbus_ioctl_data*)(pages + page - 8);
    errno = 0;
    if (ioctl(device, I2C_SMBUS, across) != -1 || errno != EFAULT) fail("a request across the end of memory: %s, not EFAULT", strerror(errno));
    struct i2c_smbus_ioctl_data* inside = (struct i2c_smbus_ioctl_data*)(pages + 16);
    inside->read_write = I2C_SMBUS_READ;
    inside->command = IODIR0;
    inside->size = I2C_SMBUS_BYTE_DATA;
    inside->data = (union i2c_smbus_data*)(pages + page + 16);
    errno = 0;
    if (ioctl(device, I2C_SMBUS, inside) != -1 || errno != EFAULT) fail("data in memory that is not there: %s, not EFAULT", strerror(errno));
    printf("ok memory that is not there: EFAULT\n");
    if (read_register(device) != 0xFF) fail("the device after EFAULT: %s", strerror(errno));
    close(device);
    return 0;
}
