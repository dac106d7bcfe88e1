/* System calls that exec does not serve, made raw as a program of their kind makes them:
 *   other_calls i386_open PATH   opens PATH read-write through the 32-bit x86 system call
 *                                gate (int 0x80, x86-64 only), as a 32-bit program does;
 *                                prints the call's result ("open: 3" or "open: -2")
 *   other_calls io_uring         sets up an io_uring; prints "io_uring_setup: ok" or the
 *                                errno's name */
#include <errno.h>
#include <linux/io_uring.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

static int i386_open(const char* path) {
#if defined(__x86_64__)
    /* The 32-bit gate takes 32-bit pointers: the path goes below 4 GiB. */
    char* low = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED || strlen(path) >= 4096) {
        printf("no memory below 4 GiB\n");
        return 1;
    }
    strcpy(low, path);
    long result = 0;
    const long i386_nr_open = 5;
    const long read_write = 2;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(i386_nr_open), "b"(low), "c"(read_write) : "memory");
    printf("open: %ld\n", result);
    return 0;
#else
    (void)path;
    printf("no 32-bit x86 gate on this machine\n");
    return 1;
#endif
}

static int ring(void) {
    struct io_uring_params params;
    memset(&params, 0, sizeof params);
    long fd = syscall(SYS_io_uring_setup, 4, &params);
    if (fd >= 0) {
        printf("io_uring_setup: ok\n");
        close((int)fd);
    } else {
        printf("io_uring_setup: %s\n", errno == ENOSYS ? "ENOSYS" : strerror(errno));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "i386_open") == 0) return i386_open(argv[2]);
    if (argc == 2 && strcmp(argv[1], "io_uring") == 0) return ring();
    fprintf(stderr, "usage: other_calls i386_open PATH | io_uring\n");
    return 2;
}
