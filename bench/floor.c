// SPDX-License-Identifier: GPL-3.0-or-later
/* The least a batch apply can do, as references for quorvel-cli apply.
 *
 *   bench_floor safe|bare|verify CODES (--files-from LIST | FILE...)
 *
 * CODES is eight hex digits: the bytes for offsets 8999..9002; "ff" keeps a
 * slot ("-- Don't Change! --"), as the editor's apply does.
 *   safe   per file: stat (refuse what is not a regular file), open, fstat
 *          (regular, 262,709 bytes), flock(LOCK_EX|LOCK_NB), pread of the
 *          4 slot bytes, one 4-byte pwrite only when they differ, close;
 *   bare   per file: open, one 4-byte pwrite, close; no checks at all;
 *   verify per file: the 4 slot bytes must hold CODES (ff: any byte).
 * LIST holds one path a line. Exit status 1 when any file failed. */
#define _GNU_SOURCE
#include "filelist.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FIRST_SLOT = 8999, CODEPLUG_SIZE = 262709, KEEP = 0x100 };

static int codes[4];

static int Safe(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == CODEPLUG_SIZE &&
             flock(fd, LOCK_EX | LOCK_NB) == 0;
    unsigned char now[4], want[4];
    if (ok && pread(fd, now, 4, FIRST_SLOT) != 4)
        ok = 0;
    if (ok) {
        for (int i = 0; i < 4; ++i)
            want[i] = codes[i] == KEEP ? now[i] : (unsigned char)codes[i];
        if (memcmp(now, want, 4) != 0 && pwrite(fd, want, 4, FIRST_SLOT) != 4)
            ok = 0;
    }
    if (close(fd) != 0)
        ok = 0;
    return ok ? 0 : -1;
}

static int Bare(const char* path) {
    unsigned char want[4];
    for (int i = 0; i < 4; ++i)
        want[i] = (unsigned char)codes[i];
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int ok = pwrite(fd, want, 4, FIRST_SLOT) == 4;
    return close(fd) == 0 && ok ? 0 : -1;
}

static int Verify(const char* path) {
    unsigned char now[4];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int ok = pread(fd, now, 4, FIRST_SLOT) == 4;
    close(fd);
    if (!ok)
        return -1;
    for (int i = 0; i < 4; ++i) {
        if (codes[i] != KEEP && now[i] != codes[i])
            return -1;
    }
    return 0;
}

/* One file through the job, saying which file failed. */
struct Job {
    int (*run)(const char* path);
};

static int Run(const char* path, void* job) {
    if (((const struct Job*)job)->run(path) == 0)
        return 0;
    fprintf(stderr, "bench_floor: %s: failed\n", path);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4 || strlen(argv[2]) != 8) {
        fprintf(stderr,
                "usage: bench_floor safe|bare|verify CODES (--files-from LIST | FILE...)\n");
        return 2;
    }
    int (*job)(const char*) = strcmp(argv[1], "safe") == 0     ? Safe
                              : strcmp(argv[1], "bare") == 0   ? Bare
                              : strcmp(argv[1], "verify") == 0 ? Verify
                                                               : NULL;
    if (!job)
        return 2;
    for (int i = 0; i < 4; ++i) {
        const char hex[3] = {argv[2][2 * i], argv[2][2 * i + 1], 0};
        codes[i] = (int)strtoul(hex, NULL, 16);
        if (codes[i] == 0xFF && job != Bare)
            codes[i] = KEEP;
    }
    struct Job chosen = {job};
    return ForEachFile(argc, argv, 3, Run, &chosen);
}
