/* A program's ordinary I/O, for the cost of mcp23016-bench exec on it: reads FILE to its end
 * in 4 KiB pieces and prints "bytes<TAB>seconds<TAB>MB per second".
 *
 * usage: mcp23016-perf-file-read FILE */
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mcp23016-perf-file-read FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    static char piece[4096];
    long long total = 0;
    double start = now_seconds();
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0) {
            perror(argv[1]);
            return 1;
        }
        if (n == 0) break;
        total += n;
    }
    double seconds = now_seconds() - start;
    close(fd);
    printf("%lld\t%.6f\t%.1f\n", total, seconds, (double)total / seconds / 1e6);
    return 0;
}
