/* The floor of a served round trip: a bare ping-pong over a Unix-domain stream socket between
 * two processes, with the sizes of an SMBus byte-data read's frames on the served board's
 * socket (a 19-byte request: the length and a transfer of two messages; a 6-byte reply: the
 * length, the status and the byte). The answering side does nothing but receive and send, in
 * blocking calls. Prints "rounds<TAB>seconds<TAB>rounds per second", as mcp23016-perf-i2cdev.
 *
 * usage: mcp23016-perf-pingpong [ROUNDS [CLIENT_CPU SERVER_CPU]]
 *   with the CPUs, the client and the answering side are each held to theirs (one and the
 *   same for one core); without, they run where the scheduler puts them. */
#define _GNU_SOURCE
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { request_bytes = 19, reply_bytes = 6 };

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int pin(const char* text) {
    char* end = NULL;
    unsigned long cpu = strtoul(text, &end, 10);
    if (end == text || *end != '\0' || cpu >= CPU_SETSIZE) return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET((size_t)cpu, &set);
    return sched_setaffinity(0, sizeof set, &set);
}

/* Receives exactly size bytes; 0 at the end of the stream or on an error. */
static int receive(int fd, char* buffer, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t n = recv(fd, buffer + have, size - have, 0);
        if (n <= 0) return 0;
        have += (size_t)n;
    }
    return 1;
}

static void answer(int fd) {
    char request[request_bytes];
    char reply[reply_bytes] = {2, 0, 0, 0, 0, (char)0xFF};
    while (receive(fd, request, sizeof request)) {
        if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) != (ssize_t)sizeof reply) break;
    }
    _exit(0);
}

int main(int argc, char** argv) {
    long rounds = argc > 1 ? strtol(argv[1], NULL, 10) : 20000;
    if (rounds <= 0 || (argc != 2 && argc != 4 && argc != 1)) {
        fprintf(stderr, "usage: mcp23016-perf-pingpong [ROUNDS [CLIENT_CPU SERVER_CPU]]\n");
        return 2;
    }
    int pinned = argc == 4;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        perror("socketpair");
        return 1;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        close(ends[0]);
        if (pinned && pin(argv[3]) != 0) {
            perror("sched_setaffinity");
            _exit(1);
        }
        answer(ends[1]);
    }
    close(ends[1]);
    if (pinned && pin(argv[2]) != 0) {
        perror("sched_setaffinity");
        kill(child, SIGTERM);
        return 1;
    }
    char request[request_bytes] = {15, 0, 0, 0, 2, 2};
    char reply[reply_bytes];
    /* One round first: both sides awake and on their CPUs before the clock starts. */
    if (send(ends[0], request, sizeof request, MSG_NOSIGNAL) != (ssize_t)sizeof request || !receive(ends[0], reply, sizeof reply)) {
        fprintf(stderr, "the answering side is gone\n");
        return 1;
    }
    double start = now_seconds();
    for (long i = 0; i < rounds; ++i) {
        if (send(ends[0], request, sizeof request, MSG_NOSIGNAL) != (ssize_t)sizeof request ||
            !receive(ends[0], reply, sizeof reply)) {
            fprintf(stderr, "round %ld: the answering side is gone\n", i);
            return 1;
        }
    }
    double seconds = now_seconds() - start;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    printf("%ld\t%.6f\t%.0f\n", rounds, seconds, (double)rounds / seconds);
    return 0;
}
