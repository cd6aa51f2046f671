// SPDX-License-Identifier: GPL-3.0-or-later
/* The least a batch apply can do, as references for quorvel-cli apply.
 *
 *   bench_floor safe|bare|verify CODES (--files-from LIST | FILE...)
 *
 * CODES is eight hex digits: the bytes for offsets 8999..9002; "ff" keeps a
 * slot ("-- Don't Change! --"), as the editor's apply does.
 *   safe   what apply promises, nothing more: each file's folder held open
 *          (opened once for a run of files in it) and the name looked up
 *          in it: fstatat (refuse what is not a regular file), openat,
 *          fstat (regular, 262,709 bytes), flock(LOCK_EX|LOCK_NB), fstatat
 *          again (the name still leads to the locked file), one pread of
 *          the codeplug prefix up to the 4 slot bytes ("DfuSe" at 0,
 *          "Target" at 11), and only when the slots differ: fstat (the
 *          length asked again right before the write) and one 4-byte
 *          pwrite, then fstatat (the name still leads to the file
 *          written); close. Written files are flushed with one syncfs
 *          a file system every 1,024 files and at the end, before success;
 *          the file-size limit is asked once, at the start;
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FIRST_SLOT = 8999, CODEPLUG_SIZE = 262709, KEEP = 0x100, SYNC_EVERY = 1024 };

static int codes[4];
/* The process's file-size limit, asked once: past it a write stores only
 * part of its bytes, so such a write is refused before it starts. */
static rlim_t size_limit = RLIM_INFINITY;

/* The folder held for the current run of names, and what flushes them. */
static struct {
    char path[4096];
    int fd;
} folder = {"", -1};
static struct {
    int fd; /* a copy of one written file's descriptor, unlocked */
    dev_t device;
    int pending; /* written files not yet flushed */
} flush = {-1, 0, 0};

static int Flush(void) {
    int ok = 1;
    if (flush.fd >= 0) {
        ok = syncfs(flush.fd) == 0;
        close(flush.fd);
    }
    flush.fd = -1;
    flush.pending = 0;
    return ok ? 0 : -1;
}

/* The folder of `path` held open (reopened only when it changes); `base`
 * receives the name in it. */
static int HoldFolder(const char* path, const char** base) {
    const char* slash = strrchr(path, '/');
    const size_t length = slash ? (size_t)(slash - path) : 1;
    const char* dir = slash ? path : ".";
    *base = slash ? slash + 1 : path;
    if (length >= sizeof folder.path)
        return -1;
    if (folder.fd >= 0 && strlen(folder.path) == length && memcmp(folder.path, dir, length) == 0)
        return folder.fd;
    if (folder.fd >= 0)
        close(folder.fd);
    memcpy(folder.path, dir, length);
    folder.path[length] = '\0';
    folder.fd = open(length ? folder.path : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder.fd;
}

static int Safe(const char* path) {
    const char* base;
    const int dir = HoldFolder(path, &base);
    struct stat st, named;
    if (dir < 0 || fstatat(dir, base, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = openat(dir, base, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == CODEPLUG_SIZE &&
             flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, base, &named, 0) == 0 &&
             named.st_dev == st.st_dev && named.st_ino == st.st_ino;
    unsigned char head[FIRST_SLOT + 4], want[4];
    const unsigned char* now = head + FIRST_SLOT;
    if (ok && (pread(fd, head, sizeof head, 0) != (ssize_t)sizeof head ||
               memcmp(head, "DfuSe", 5) != 0 || memcmp(head + 11, "Target", 6) != 0))
        ok = 0;
    if (ok) {
        for (int i = 0; i < 4; ++i)
            want[i] = codes[i] == KEEP ? now[i] : (unsigned char)codes[i];
        if (memcmp(now, want, 4) != 0) {
            ok = fstat(fd, &st) == 0 && st.st_size == CODEPLUG_SIZE &&
                 (size_limit == RLIM_INFINITY || FIRST_SLOT + 4 <= size_limit) &&
                 pwrite(fd, want, 4, FIRST_SLOT) == 4;
            if (ok && flush.fd >= 0 && flush.device != st.st_dev)
                ok = Flush() == 0;
            if (ok && flush.fd < 0) {
                flush.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
                flush.device = st.st_dev;
                ok = flush.fd >= 0 && flock(flush.fd, LOCK_UN) == 0;
            }
            if (ok && ++flush.pending >= SYNC_EVERY) {
                /* Flushed while the file is still open: the copy goes too. */
                ok = syncfs(flush.fd) == 0;
                flush.pending = 0;
            }
            /* A file renamed away meanwhile was patched to no avail: the
             * name must still lead to the file written (the descriptor's
             * device and inode are those its fstat gave). */
            ok = ok && fstatat(dir, base, &named, 0) == 0 && named.st_dev == st.st_dev &&
                 named.st_ino == st.st_ino;
        }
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
    struct rlimit limit;
    if (job == Safe && getrlimit(RLIMIT_FSIZE, &limit) == 0)
        size_limit = limit.rlim_cur;
    struct Job chosen = {job};
    int failed = ForEachFile(argc, argv, 3, Run, &chosen);
    if (Flush() != 0) {
        fprintf(stderr, "bench_floor: the written files could not be flushed\n");
        failed = 1;
    }
    return failed;
}
