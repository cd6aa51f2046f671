// SPDX-License-Identifier: GPL-3.0-or-later
// A preload library for the tests only, never linked into the programs: it
// cuts one large positioned write short, as a crash or a failing disk would.
// The first pwrite of more than QUORVEL_SHIM_AFTER bytes stores only that
// many; then QUORVEL_SHIM=kill kills the process at once, and
// QUORVEL_SHIM=fail makes the next write fail with EIO.
// QUORVEL_SHIM=rename instead renames QUORVEL_SHIM_FROM to QUORVEL_SHIM_TO
// right before the first positioned write, as another program could while
// a file is being patched.
// With QUORVEL_SHIM_NO_TMPFILE set, openat refuses O_TMPFILE as a file
// system without it does, so saves take named temporary files.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
// The flags' values only: <fcntl.h> would declare (and may fortify) openat.
#include <linux/fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>

// Declared here rather than through <unistd.h>, whose pwrite may be renamed
// to pwrite64 by large-file macros.
extern "C" long syscall(long number, ...) noexcept;

namespace {

enum class State { armed, failNext, spent };
State g_state = State::armed;

ssize_t SystemPwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buffer, count, offset));
}

long SystemOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    return syscall(SYS_openat, dirFd, path, flags, mode);
}

} // namespace

extern "C" ssize_t pwrite64(int fd, const void* buffer, std::size_t count, off_t offset) {
    const char* mode = std::getenv("QUORVEL_SHIM");
    if (mode != nullptr && std::strcmp(mode, "rename") == 0 && g_state == State::armed) {
        g_state = State::spent;
        const char* from = std::getenv("QUORVEL_SHIM_FROM");
        const char* to = std::getenv("QUORVEL_SHIM_TO");
        if (from != nullptr && to != nullptr)
            syscall(SYS_rename, from, to);
        return SystemPwrite(fd, buffer, count, offset);
    }
    const char* after = std::getenv("QUORVEL_SHIM_AFTER");
    if (mode == nullptr || after == nullptr || g_state == State::spent)
        return SystemPwrite(fd, buffer, count, offset);
    if (g_state == State::failNext) {
        g_state = State::spent;
        errno = EIO;
        return -1;
    }
    const auto part = static_cast<std::size_t>(std::strtoull(after, nullptr, 10));
    if (count <= part)
        return SystemPwrite(fd, buffer, count, offset);
    const ssize_t done = SystemPwrite(fd, buffer, part, offset);
    if (std::strcmp(mode, "kill") == 0)
        std::raise(SIGKILL);
    g_state = State::failNext;
    return done;
}

extern "C" ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return pwrite64(fd, buffer, count, offset);
}

extern "C" int openat64(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode is passed only with these flags.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("QUORVEL_SHIM_NO_TMPFILE") != nullptr) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(SystemOpenat(dirFd, path, flags, mode));
}

// The same function under its other name.
extern "C" int openat(int dirFd, const char* path, int flags, ...)
    __attribute__((alias("openat64")));
