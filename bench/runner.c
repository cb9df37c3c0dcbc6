/* Wall time of whole runs of programs, as fork, exec and wait take them:
 *
 *   runner RUNS PROGRAM...
 *
 * runs each PROGRAM RUNS times, with standard input, output and error on
 * /dev/null, the programs of each round in a shuffled order (the same
 * order on every machine: a fixed seed), so that a change of the
 * machine's load falls on all of them alike. Each run is timed on the
 * monotonic clock from before fork to after wait, with nothing else
 * started: no shell, no date(1). Prints "PROGRAM MEDIAN_NS MIN_NS" a
 * program, in the order given; exits 1 when a program cannot be run. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* One run of PATH; its wall time in ns, or -1 where it could not run. */
static int64_t run(const char *path)
{
    int64_t start = now_ns();
    pid_t pid = fork();
    int status;

    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        char *argv[2];

        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        argv[0] = (char *)path;
        argv[1] = NULL;
        execv(path, argv);
        _exit(127);
    }
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 126)
        return -1;
    return now_ns() - start;
}

static int by_value(const void *a, const void *b)
{
    int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    long runs = argc > 2 ? strtol(argv[1], NULL, 10) : 0;
    int n = argc - 2, i, round;
    int64_t *times;
    int *order;
    unsigned seed = 1;

    if (runs < 1 || n < 1) {
        fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
        return 2;
    }
    times = malloc(sizeof *times * (size_t)runs * (size_t)n);
    order = malloc(sizeof *order * (size_t)n);
    if (!times || !order)
        return 1;
    for (i = 0; i < n; ++i)
        order[i] = i;
    for (round = 0; round < runs; ++round) {
        /* Fisher-Yates, with a generator of its own (rand_r's). */
        for (i = n - 1; i > 0; --i) {
            int j = (int)((unsigned)rand_r(&seed) % (unsigned)(i + 1)), k = order[i];
            order[i] = order[j];
            order[j] = k;
        }
        for (i = 0; i < n; ++i) {
            int64_t t = run(argv[2 + order[i]]);
            if (t < 0) {
                fprintf(stderr, "runner: cannot run %s\n", argv[2 + order[i]]);
                return 1;
            }
            times[(size_t)order[i] * (size_t)runs + (size_t)round] = t;
        }
    }
    for (i = 0; i < n; ++i) {
        int64_t *mine = times + (size_t)i * (size_t)runs;
        qsort(mine, (size_t)runs, sizeof *mine, by_value);
        printf("%s %lld %lld\n", argv[2 + i], (long long)mine[runs / 2], (long long)mine[0]);
    }
    free(times);
    free(order);
    return 0;
}
