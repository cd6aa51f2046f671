// SPDX-License-Identifier: GPL-3.0-or-later
// File access on POSIX systems: flock for the share rules, positioned reads
// and writes, and a replace that keeps what the old file was.
#include "fileaccess.h"

#include "fileaccess_impl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace {

constexpr const char* TEMP_PREFIX = ".quorvel-save-";

std::string ParentDirectory(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a failing call's errno means for the user. Every errno has a cause;
// the number itself travels along for those who word it themselves.
FileCause CauseOf(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        // A missing folder is a bad path; a missing file in a folder that is
        // there is just not found.
        return IsDirectory(ParentDirectory(path)) ? FileCause::fileNotFound : FileCause::badPath;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ:
        return FileCause::badPath;
    case EMFILE:
    case ENFILE:
        return FileCause::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileCause::accessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return FileCause::diskFull;
    default:
        return FileCause::genericException;
    }
}

// A failed system call `err` about `path`: of the open itself, or of a later
// call once the file was open (`afterOpen`).
FileError SystemError(int err, const std::string& path, bool afterOpen = false) {
    FileError error{.cause = CauseOf(err, path), .systemCode = err, .path = path};
    // A file that vanished or a folder that went away after the open is
    // not a bad name the user typed.
    if (afterOpen && (error.cause == FileCause::fileNotFound || error.cause == FileCause::badPath))
        error.cause = FileCause::genericException;
    error.afterOpen = afterOpen;
    return error;
}

FileError NotRegular(const std::string& path) {
    return {.cause = FileCause::genericException, .notRegular = true, .path = path};
}

// The one failure that means another program holds the file: the lock.
FileError Locked(const std::string& path) {
    return {.cause = FileCause::sharingViolation, .systemCode = EWOULDBLOCK, .path = path};
}

FileError NameChanged(const std::string& path) {
    return Refused(FileRefusal::nameChanged, path);
}

FileStamp StampOf(const struct stat& st) {
    return {.device = static_cast<std::uint64_t>(st.st_dev),
            .inode = static_cast<std::uint64_t>(st.st_ino),
            .size = static_cast<std::uint64_t>(st.st_size),
            .mtimeNs =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileError BadPath(const std::string& path) {
    return {.cause = FileCause::badPath, .path = path};
}

FileError ShortWrite(const std::string& path) {
    return {.cause = FileCause::diskFull, .afterOpen = true, .path = path};
}

// Follows a chain of symbolic links to the name that is finally written.
// A name that cannot be looked at fails the save: taking it for a plain
// file would replace a link with a file.
bool ResolveLinks(std::string& path, int& err) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true;
            err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            // No longer a link: another program replaced it just now; look
            // again at what the name is.
            if (errno == EINVAL || errno == ENOENT)
                continue;
            err = errno;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        path =
            (!target.empty() && target[0] == '/') ? target : ParentDirectory(path) + "/" + target;
    }
    err = ELOOP;
    return false;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writes all of `size` bytes at `offset`; 0 or the errno of the failure,
// -1 when the system stored nothing without saying why. `written`, when
// given, receives how many bytes were stored before a failure.
int WriteFully(int fd, const void* data, std::size_t size, std::uint64_t offset,
               std::size_t* written = nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t scratch = 0;
    std::size_t& done = written ? *written : scratch;
    done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return -1;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads up to `count` bytes at `offset`, more than one call only when the
// system delivers less; `done` receives the count, fewer only at the end of
// the file. 0 or the errno of the failure.
int ReadFully(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    auto* out = static_cast<unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int SyncData(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int SyncAll(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

constexpr std::size_t SUFFIX_LENGTH = 6;
constexpr char SUFFIX_ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Exactly the names our saves give their temporary files: the prefix and a
// random suffix of our alphabet, nothing more.
bool IsTemporaryName(const char* name) {
    const std::size_t prefixLength = std::strlen(TEMP_PREFIX);
    if (std::strncmp(name, TEMP_PREFIX, prefixLength) != 0 ||
        std::strlen(name) != prefixLength + SUFFIX_LENGTH)
        return false;
    for (const char* c = name + prefixLength; *c != '\0'; ++c) {
        if (std::strchr(SUFFIX_ALPHABET, *c) == nullptr)
            return false;
    }
    return true;
}

// Removes our own temporary files that no running save holds: a save keeps
// its temporary file locked from before it has a name until it is gone, so
// a lock we can take means the save that made it was killed. Ours means our
// name pattern, a regular file of ours, and a size that a save like this one
// leaves (nothing yet, or all of it); anything else in the folder is
// somebody's file and stays.
void RemoveStaleTemporaries(int dirFd, std::uint64_t saveSize) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat named {};
        // Root's saves give their temporary file the owner of the file they
        // replace, so for root any owner's may be one of its own; an
        // ordinary user only ever makes files of its own.
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          (st.st_uid == ::geteuid() || ::geteuid() == 0) && st.st_nlink == 1 &&
                          (st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) == saveSize);
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(named, st))
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

std::string RandomName() {
    std::random_device random;
    std::string suffix(SUFFIX_LENGTH, 'x');
    for (char& c : suffix)
        c = SUFFIX_ALPHABET[random() % (sizeof SUFFIX_ALPHABET - 1)];
    return TEMP_PREFIX + suffix;
}

// A temporary file in the folder `dirFd`, locked before it has a name.
// Without O_TMPFILE it gets its name at once; with it, only when Link() is
// called, once it is complete.
class NamedTemporary {
public:
    explicit NamedTemporary(int dirFd) : m_dirFd(dirFd) {}
    ~NamedTemporary() {
        if (!m_name.empty())
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NamedTemporary(const NamedTemporary&) = delete;
    NamedTemporary& operator=(const NamedTemporary&) = delete;

    // 0 or the errno of the failure.
    int Create(mode_t mode) {
#ifdef O_TMPFILE
        m_fd = ::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            if (::flock(m_fd, LOCK_EX) != 0)
                return errno;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = RandomName();
            m_fd = ::openat(m_dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_name = name;
                if (::flock(m_fd, LOCK_EX) != 0)
                    return errno;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Gives the file its temporary name; 0 or an errno.
    int Link() {
        if (!m_name.empty())
            return 0;
        const std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = RandomName();
            if (::linkat(AT_FDCWD, proc.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Renames the file over `base` in the folder; 0 or an errno.
    int RenameOver(const std::string& base) {
        if (::renameat(m_dirFd, m_name.c_str(), m_dirFd, base.c_str()) != 0)
            return errno;
        m_name.clear();
        return 0;
    }

    // Swaps this file and the one at `base` in one step: whatever was at
    // `base` then has the temporary name, where it can be looked at and
    // either removed with this object or swapped back. 0, ENOSYS where the
    // system or the file system has no such swap, or an errno.
    int Exchange(const std::string& base) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
        if (::renameat2(m_dirFd, m_name.c_str(), m_dirFd, base.c_str(), RENAME_EXCHANGE) == 0)
            return 0;
        const int err = errno;
        return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP ? ENOSYS : err;
#else
        (void)base;
        return ENOSYS;
#endif
    }

    // What the temporary name leads to now: after Exchange, the file that
    // was at the name.
    bool StatNamed(struct stat& st) const {
        return !m_name.empty() && ::fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Keeps whatever has the temporary name now: it is not ours to remove.
    void Keep() {
        m_name.clear();
    }

    // Removes what has the temporary name now.
    void Discard() {
        if (!m_name.empty())
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
        m_name.clear();
    }

    // Gives the file the name `base`, which must not exist: a file that
    // another program made there meanwhile is never replaced. 0 or an errno.
    int LinkAs(const std::string& base) {
        if (::linkat(m_dirFd, m_name.c_str(), m_dirFd, base.c_str(), 0) == 0) {
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
            m_name.clear();
            return 0;
        }
        const int err = errno;
#ifdef RENAME_NOREPLACE
        // File systems without hard links (FAT, exFAT on a memory stick)
        // still rename without replacing.
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
            if (::renameat2(m_dirFd, m_name.c_str(), m_dirFd, base.c_str(), RENAME_NOREPLACE) != 0)
                return errno;
            m_name.clear();
            return 0;
        }
#endif
        return err;
    }

    int fd() const {
        return m_fd;
    }

private:
    int m_dirFd;
    std::string m_name;
    int m_fd = -1;
};

#if defined(__linux__)
// The names of a file's extended attributes (ACLs included); false when they
// cannot be listed. A file system without them lists none.
bool AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    for (int attempt = 0; attempt < 10; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::string list(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0) {
            if (errno == ERANGE)
                continue; // grew in between
            return false;
        }
        list.resize(static_cast<std::size_t>(size));
        for (std::size_t at = 0; at < list.size();) {
            names.emplace_back(list.c_str() + at);
            at += names.back().size() + 1;
        }
        return true;
    }
    return false;
}
#endif

// Gives `to` exactly the extended attributes of `from`, ACLs included: what
// `to` got from its folder (a default ACL) and `from` lacks is removed, so
// a replaced file is never readable by more people than before. False when
// that cannot be done, and then the file must not be replaced.
bool MatchAttributes(int from, int to) {
#if defined(__linux__)
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (!AttributeNames(from, wanted) || !AttributeNames(to, present))
        return false;
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            return false;
    }
    for (const std::string& name : wanted) {
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 ||
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0)
            return false;
    }
    return true;
#else
    (void)from;
    (void)to;
    return true;
#endif
}

void SyncDirectory(int dirFd) {
    // The rename is done either way; a folder that cannot be flushed is not
    // worth failing a save that succeeded.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const int synced = ::fsync(fd);
        ::close(fd);
    }
}

// Makes sure every block of the first `size` bytes is allocated, filling
// holes without changing a byte, so that a rewrite of them needs no new
// space; 0 or the errno that says why not.
int ReserveBlocks(int fd, std::size_t size, const struct stat& st) {
    if (size == 0)
        return 0;
#if defined(__linux__)
    // Not posix_fallocate: where the file system cannot, it writes bytes.
    int rc;
    do
        rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
#endif
    // No way to reserve: only a file without holes can be rewritten safely.
    if (static_cast<std::uint64_t>(st.st_blocks) * 512 >= size)
        return 0;
    return EOPNOTSUPP;
}

// Whether the folder refused the temporary file or its rename: then the
// file itself may still be written where it is.
bool FolderRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EXDEV || err == EBUSY ||
           err == ENOSPC || err == EDQUOT || err == EMLINK || err == ENOENT || err == EOPNOTSUPP;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// How a name is opened: for what, under which lock, whether a link at the
// name is followed, and whether a missing file is an answer (no file yet)
// rather than a failure.
struct OpenRule {
    int access;
    int lock;
    bool followLinks;
    bool missingIsFine;
};

// Opens `name` in the folder `dirFd` (AT_FDCWD: as given) without blocking
// on a FIFO or a terminal, insists on a regular file and takes the lock
// without waiting. The name is looked at before the open, so that a FIFO or
// a device is never opened at all, and again after the lock: a save may have
// renamed a new file over the name in between, and then the lock is on a
// file that no longer has it, so the open starts again. Where links are not
// followed, a link at the name was put there after the user's own link was
// resolved, and is refused. `fd` stays empty when the file is missing and
// the rule allows that.
FileError OpenLockedAt(int dirFd, const std::string& name, const std::string& path,
                       const OpenRule& rule, Descriptor& fd, struct stat& st) {
    fd.Reset();
    if (name.empty())
        return BadPath(path);
    const int lookFlags = rule.followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    const int openFlags =
        rule.access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (rule.followLinks ? 0 : O_NOFOLLOW);
    const auto fail = [&fd](FileError error) {
        fd.Reset();
        return error;
    };
    for (int attempt = 0; attempt < SAVE_ROUNDS; ++attempt) {
        if (::fstatat(dirFd, name.c_str(), &st, lookFlags) != 0) {
            if (errno == ENOENT && rule.missingIsFine)
                return {};
            return SystemError(errno, path);
        }
        if (S_ISLNK(st.st_mode))
            return NameChanged(path);
        if (!S_ISREG(st.st_mode))
            return NotRegular(path);
        int opened;
        do {
            opened = ::openat(dirFd, name.c_str(), openFlags);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0) {
            const int err = errno;
            if (err == ENOENT && rule.missingIsFine)
                continue;
            if (err == ELOOP && !rule.followLinks)
                return NameChanged(path);
            if (err == EISDIR || err == ENXIO)
                return NotRegular(path);
            return SystemError(err, path);
        }
        fd.Reset(opened);
        if (::fstat(opened, &st) != 0)
            return fail(SystemError(errno, path));
        if (!S_ISREG(st.st_mode))
            return fail(NotRegular(path));
        if (::flock(opened, rule.lock | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? Locked(path) : SystemError(errno, path));
        struct stat named {};
        if (::fstatat(dirFd, name.c_str(), &named, lookFlags) == 0) {
            if (SameInode(named, st))
                return {};
        } else if (errno != ENOENT) {
            return fail(SystemError(errno, path));
        }
        // Replaced or removed: start again with what the name is now.
        fd.Reset();
    }
    return NameChanged(path);
}

// An in-place rewrite that failed after it had changed bytes: the file now
// holds part of the new content and part of the old, and must not be
// reported as if nothing changed.
FileError PartlyWritten(const std::string& path, int err) {
    FileError error = err > 0 ? SystemError(err, path, true) : ShortWrite(path);
    error.cause = FileCause::genericException;
    error.partlyWritten = true;
    return error;
}

// Reads the old file for a ReplaceCheck. The descriptor held is opened for
// writing only, so the file is opened again for reading, without a lock of
// its own (ours is held), and must be the file held.
OldFileReader OldFileReaderOf(int dirFd, const std::string& base, const std::string& path,
                              const struct stat& held) {
    return [dirFd, base, path, held](std::uint64_t offset, void* buffer, std::size_t count,
                                     std::size_t& done) -> FileError {
        done = 0;
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return SystemError(EINVAL, path, true);
        int fd;
        do {
            fd = ::openat(dirFd, base.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno == ELOOP || errno == ENOENT ? NameChanged(path)
                                                     : SystemError(errno, path, true);
        const Descriptor reader(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return SystemError(errno, path, true);
        if (!SameInode(st, held))
            return NameChanged(path);
        if (const int err = ReadFully(fd, offset, buffer, count, done))
            return SystemError(err, path, true);
        return {};
    };
}

// What a rename would lose before any new file is tried: the file's other
// names, and an owner this user cannot give a new file. (A group, an
// attribute or a folder that refuses show up on the way, and send the save
// to a rewrite in place too.)
bool RenameWouldLose(const struct stat& old) {
    return old.st_nlink > 1 || (::geteuid() != 0 && old.st_uid != ::geteuid());
}

// The process's file-size limit (RLIMIT_FSIZE) in bytes; the largest
// number when there is none, or it cannot be asked.
std::uint64_t SizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// A write past the file-size limit (ulimit -f) stores what fits and fails,
// or kills the process with SIGXFSZ, whatever blocks were reserved; a write
// must not find that out half-way, so it is refused before the first byte.
FileError CheckSizeLimitOf(const std::string& path, std::uint64_t size, std::uint64_t limit) {
    if (size <= limit)
        return {};
    FileError error = Refused(FileRefusal::sizeLimit, path, limit, size);
    error.systemCode = EFBIG;
    return error;
}

} // namespace

int (*g_pfnFileStep)(const char* step, void* handle) = nullptr;

FileError CheckSizeLimit(const std::string& path, std::uint64_t size) {
    return CheckSizeLimitOf(path, size, SizeLimit());
}

struct InterruptHold::State {
    sigset_t old{};
    bool held = false;
};

InterruptHold::InterruptHold() : m_state(std::make_unique<State>()) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    m_state->held = ::pthread_sigmask(SIG_BLOCK, &set, &m_state->old) == 0;
}

InterruptHold::~InterruptHold() {
    if (m_state->held)
        ::pthread_sigmask(SIG_SETMASK, &m_state->old, nullptr);
}

struct SaveTarget::Impl {
    std::string path;     // as the caller gave it, for reports
    std::string resolved; // the user's link resolved
    std::string base;
    Descriptor dir;
    Descriptor old;
    struct stat oldStat {};
    // The new file was renamed over the old one without a swap: the old one
    // has no name left to be looked at or put back under.
    bool renamedOver = false;
};

SaveTarget::SaveTarget() : m_impl(std::make_unique<Impl>()) {}
SaveTarget::~SaveTarget() = default;

FileError SaveTarget::Resolve(const std::string& path) {
    Impl& t = *m_impl;
    t.path = path;
    if (path.empty())
        return BadPath(path);
    t.resolved = path;
    int err = 0;
    if (!ResolveLinks(t.resolved, err))
        return SystemError(err, path);
    const std::string::size_type slash = t.resolved.find_last_of('/');
    t.base = slash == std::string::npos ? t.resolved : t.resolved.substr(slash + 1);
    if (t.base.empty() || t.base == "." || t.base == "..") {
        struct stat st {};
        return ::stat(t.resolved.c_str(), &st) == 0 ? NotRegular(path) : BadPath(path);
    }
    return {};
}

FileError SaveTarget::Hold(bool& again) {
    Impl& t = *m_impl;
    again = false;
#ifdef O_PATH
    // Not even read permission is needed to hold a folder by its descriptor.
    constexpr int FOLDER_ACCESS = O_PATH;
#else
    constexpr int FOLDER_ACCESS = O_RDONLY;
#endif
    t.dir.Reset(
        ::open(ParentDirectory(t.resolved).c_str(), FOLDER_ACCESS | O_DIRECTORY | O_CLOEXEC));
    if (t.dir.Get() < 0)
        return SystemError(errno, t.path);
    // Held locked, and proved writable, before anything is made beside it.
    if (FileError error = OpenLockedAt(
            t.dir.Get(), t.base, t.path,
            {O_WRONLY, LOCK_EX, /*followLinks=*/false, /*missingIsFine=*/true}, t.old, t.oldStat))
        return error;
    if (t.old.Get() >= 0) {
        if (const int fault = FaultAt("opened", &t))
            return SystemError(fault, t.path, true);
        // The hold looked at the name through the folder it holds; a folder
        // on the way may have been swapped meanwhile.
        if (!NameLeadsToOld()) {
            Release();
            again = true;
            return NameChanged(t.path);
        }
    }
    return {};
}

void SaveTarget::Release() {
    m_impl->old.Reset();
    m_impl->dir.Reset();
    m_impl->renamedOver = false;
}

const std::string& SaveTarget::Path() const {
    return m_impl->path;
}

bool SaveTarget::Exists() const {
    return m_impl->old.Get() >= 0;
}

FileError SaveTarget::Restat() {
    if (::fstat(m_impl->old.Get(), &m_impl->oldStat) != 0)
        return SystemError(errno, m_impl->path, true);
    return {};
}

OldFile SaveTarget::Old() const {
    const Impl& t = *m_impl;
    return OldFile(StampOf(t.oldStat), OldFileReaderOf(t.dir.Get(), t.base, t.path, t.oldStat));
}

bool SaveTarget::OnlyInPlace() const {
    return RenameWouldLose(m_impl->oldStat);
}

std::uint64_t SaveTarget::OldLength() const {
    return static_cast<std::uint64_t>(m_impl->oldStat.st_size);
}

bool SaveTarget::UnchangedSinceCheck(bool renamed) const {
    // A rename moves the change time; a write moves both.
    struct stat now {};
    const struct stat& then = m_impl->oldStat;
    if (renamed && m_impl->renamedOver)
        return true; // looked at right before that rename
    return ::fstat(m_impl->old.Get(), &now) == 0 && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
           (renamed || (now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
                        now.st_ctim.tv_nsec == then.st_ctim.tv_nsec));
}

bool SaveTarget::NameLeadsToOld() const {
    struct stat named {};
    return ::lstat(m_impl->resolved.c_str(), &named) == 0 && SameInode(named, m_impl->oldStat);
}

void SaveTarget::RemoveStaleTemporaries(std::uint64_t saveSize) {
    ::RemoveStaleTemporaries(m_impl->dir.Get(), saveSize);
}

FileError SaveTarget::ReserveSpace(std::size_t size) {
    if (const int err = ReserveBlocks(m_impl->old.Get(), size, m_impl->oldStat))
        return SystemError(err, m_impl->path, true);
    return {};
}

FileError SaveTarget::RewriteOld(const void* data, std::size_t size) {
    const Impl& t = *m_impl;
    const int fd = t.old.Get();
    if (const int fault = FaultAt("write", const_cast<Impl*>(&t)))
        return SystemError(fault, t.path, true);
    std::size_t done = 0;
    if (const int err = WriteFully(fd, data, size, 0, &done)) {
        if (done > 0)
            return PartlyWritten(t.path, err);
        return err > 0 ? SystemError(err, t.path, true) : ShortWrite(t.path);
    }
    // An unprivileged write clears set-user-ID and set-group-ID.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (t.oldStat.st_mode & 07777))
        [[maybe_unused]]
        const int restored = ::fchmod(fd, t.oldStat.st_mode & 07777);
    return {};
}

FileError SaveTarget::FlushOld() {
    const Impl& t = *m_impl;
    int err = FaultAt("flush", const_cast<Impl*>(&t));
    if (err == 0)
        err = SyncData(t.old.Get());
    return err ? SystemError(err, t.path, true) : FileError{};
}

void SaveTarget::StampWritten(FileStamp& stamp) const {
    const Impl& t = *m_impl;
    struct stat st {};
    if (::fstatat(t.dir.Get(), t.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        stamp = StampOf(st);
}

struct TemporaryFile::Impl {
    explicit Impl(SaveTarget& t) : target(t.impl()), file(t.impl().dir.Get()) {}
    SaveTarget::Impl& target;
    NamedTemporary file;
};

TemporaryFile::TemporaryFile(SaveTarget& target) : m_impl(std::make_unique<Impl>(target)) {}
TemporaryFile::~TemporaryFile() = default;

FileError TemporaryFile::Create(bool replacing, bool& refused) {
    const std::string& path = m_impl->target.path;
    int err = FaultAt("create-temp");
    if (err == 0)
        err = m_impl->file.Create(replacing ? 0600 : 0666);
    if (err == 0)
        return {};
    refused = replacing && FolderRefused(err);
    return replacing ? SystemError(err, path, true) : SystemError(err, path);
}

bool TemporaryFile::TakeOwner() {
    // Compare with what the new file got, not with our own ids: in a
    // set-group-ID folder it takes the folder's group.
    const struct stat& old = m_impl->target.oldStat;
    const int fd = m_impl->file.fd();
    struct stat made {};
    const bool root = ::geteuid() == 0;
    return ::fstat(fd, &made) == 0 &&
           ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
            ::fchown(fd, root ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) == 0);
}

FileError TemporaryFile::Write(const void* data, std::size_t size) {
    const std::string& path = m_impl->target.path;
    if (const int fault = FaultAt("write", m_impl.get()))
        return SystemError(fault, path, true);
    const int err = WriteFully(m_impl->file.fd(), data, size, 0);
    if (err < 0)
        return ShortWrite(path);
    return err ? SystemError(err, path, true) : FileError{};
}

FileError TemporaryFile::TakeAttributes(bool replacing, bool& refused) {
    const int fd = m_impl->file.fd();
    if (!replacing) {
        if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0)
            return SystemError(errno, m_impl->target.path);
        return {};
    }
    // ACLs included: what the new file got from its folder and the old one
    // lacks goes, so it is never readable by more people than before.
    const struct stat& old = m_impl->target.oldStat;
    refused =
        !MatchAttributes(m_impl->target.old.Get(), fd) || ::fchmod(fd, old.st_mode & 07777) != 0;
    return {};
}

FileError TemporaryFile::Flush() {
    int err = FaultAt("flush", m_impl.get());
    if (err == 0)
        err = SyncAll(m_impl->file.fd());
    return err ? SystemError(err, m_impl->target.path, true) : FileError{};
}

FileError TemporaryFile::TakeFreeName(bool& again) {
    const SaveTarget::Impl& t = m_impl->target;
    int named = m_impl->file.Link();
    if (named == 0)
        named = m_impl->file.LinkAs(t.base);
    if (named == EEXIST) {
        again = true;
        // Nothing was put back: the name was free, and is not now.
        return NameChanged(t.path);
    }
    if (named != 0)
        return SystemError(named, t.path);
    SyncDirectory(t.dir.Get());
    return {};
}

FileError TemporaryFile::StepAside(bool& refused, bool& again) {
    SaveTarget::Impl& t = m_impl->target;
    NamedTemporary& file = m_impl->file;
    int err = FaultAt("replace", m_impl.get());
    if (err == 0)
        err = file.Link();
    if (err == 0) {
        err = file.Exchange(t.base);
        if (err == ENOSYS) {
            // No swap here (an older kernel, a file system without it): the
            // same look right before a rename over the name leaves only the
            // moment between them.
            struct stat named {};
            if (::fstatat(t.dir.Get(), t.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameInode(named, t.oldStat)) {
                again = true;
                return Refused(FileRefusal::replacedWhileSaving, t.path);
            }
            err = file.RenameOver(t.base);
            t.renamedOver = err == 0;
        }
    }
    if (err != 0) {
        refused = FolderRefused(err);
        return refused ? FileError{} : SystemError(err, t.path, true);
    }
    return {};
}

bool TemporaryFile::OldCameOut() const {
    const SaveTarget::Impl& t = m_impl->target;
    if (t.renamedOver)
        return true; // looked at right before that rename
    struct stat out {};
    return m_impl->file.StatNamed(out) && SameInode(out, t.oldStat);
}

FileError TemporaryFile::PutBack() {
    const SaveTarget::Impl& t = m_impl->target;
    if (const int err = m_impl->file.Exchange(t.base)) {
        // Neither file is lost: the other one keeps the temporary name, and
        // this one is not removed.
        m_impl->file.Keep();
        return SystemError(err, t.path, true);
    }
    return {};
}

FileError TemporaryFile::TakeName(bool&) {
    const SaveTarget::Impl& t = m_impl->target;
    m_impl->file.Discard(); // the old file, now under the temporary name
    SyncDirectory(t.dir.Get());
    return {};
}

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling ours.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(code, buffer, sizeof buffer);
#else
    if (::strerror_r(code, buffer, sizeof buffer) != 0)
        std::snprintf(buffer, sizeof buffer, "error %d", code);
    return buffer;
#endif
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

CFile::CFile() : m_handle(-1) {}

CFile::~CFile() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool CFile::IsOpen() const {
    return m_handle >= 0;
}

FileError CFile::Open(const std::string& path, Mode mode) {
    return OpenIn(AT_FDCWD, path, path, mode);
}

FileError CFile::OpenIn(std::intptr_t folder, const std::string& name, const std::string& path,
                        Mode mode) {
    const OpenRule rule = mode == Mode::read
                              ? OpenRule{O_RDONLY, LOCK_SH, /*followLinks=*/true, false}
                              : OpenRule{O_RDWR, LOCK_EX, /*followLinks=*/true, false};
    Descriptor fd;
    struct stat st {};
    if (FileError error = OpenLockedAt(static_cast<int>(folder), name, path, rule, fd, st))
        return error;
    if (const int fault = FaultAt("opened", reinterpret_cast<void*>(std::intptr_t(fd.Get()))))
        return SystemError(fault, path, true);
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = fd.Release();
    m_nLength = static_cast<std::uint64_t>(st.st_size);
    m_nDevice = static_cast<std::uint64_t>(st.st_dev);
    m_nInode = static_cast<std::uint64_t>(st.st_ino);
    m_strPath = path;
    return {};
}

FileError CFile::Fail(int systemCode) const {
    return SystemError(systemCode, m_strPath, true);
}

FileError CFile::Stat(FileStamp& stamp) {
    struct stat st {};
    if (::fstat(static_cast<int>(m_handle), &st) != 0)
        return Fail(errno);
    stamp = StampOf(st);
    m_nLength = stamp.size;
    return {};
}

FileError CFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EINVAL);
    if (const int err = ReadFully(static_cast<int>(m_handle), offset, buffer, count, done))
        return Fail(err);
    return {};
}

FileError CFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    return WriteWithin(offset, buffer, count, SizeLimit());
}

FileError CFile::WriteWithin(std::uint64_t offset, const void* buffer, std::size_t count,
                             std::uint64_t sizeLimit) {
    if (const int fault = FaultAt("write-at", reinterpret_cast<void*>(m_handle)))
        return Fail(fault);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EINVAL);
    // Past the limit the system stores what fits, or none of it: refused
    // whole, before the first byte, as a whole-file save is.
    if (FileError error = CheckSizeLimitOf(m_strPath, offset + count, sizeLimit)) {
        error.afterOpen = true;
        return error;
    }
    std::size_t done = 0;
    const int err = WriteFully(static_cast<int>(m_handle), buffer, count, offset, &done);
    // Bytes already stored are not taken back: say so rather than suggest the
    // file is as it was.
    if (err != 0 && done > 0)
        return PartlyWritten(m_strPath, err);
    if (err > 0)
        return Fail(err);
    if (err < 0)
        return ShortWrite(m_strPath);
    m_nLength = std::max<std::uint64_t>(m_nLength, offset + count);
    return {};
}

FileError CFile::Sync() {
    if (const int err = SyncData(static_cast<int>(m_handle)))
        return Fail(err);
    return {};
}

FileError CFile::CheckName() const {
    // An open descriptor's device and inode never change: the open's answer
    // still holds, so only the name is asked.
    struct stat named {};
    if (::stat(m_strPath.c_str(), &named) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return Fail(errno);
    } else if (static_cast<std::uint64_t>(named.st_dev) == m_nDevice &&
               static_cast<std::uint64_t>(named.st_ino) == m_nInode) {
        return {};
    }
    FileError error = Refused(FileRefusal::movedWhilePatching, m_strPath);
    error.afterOpen = true;
    return error;
}

FileError CFile::Close() {
    if (m_handle < 0)
        return {};
    const int fd = static_cast<int>(std::exchange(m_handle, -1));
    // After EINTR the descriptor is gone on Linux; nothing to retry.
    if (::close(fd) != 0 && errno != EINTR)
        return Fail(errno);
    return {};
}

CSyncGroup::~CSyncGroup() {
    for (const Member& member : m_members)
        ::close(static_cast<int>(member.handle));
    if (m_folder >= 0)
        ::close(static_cast<int>(m_folder));
}

FileError CSyncGroup::Open(CFile& file, const std::string& path, CFile::Mode mode) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        return file.Open(path, mode);
    const std::string name(path, slash + 1);
    if (name == "." || name == "..")
        return file.Open(path, mode);
    if (m_folder < 0 || m_folderPath.size() != slash || path.compare(0, slash, m_folderPath) != 0) {
        if (m_folder >= 0)
            ::close(static_cast<int>(std::exchange(m_folder, -1)));
        m_folderPath.assign(path, 0, slash);
#ifdef O_PATH
        constexpr int FOLDER_ACCESS = O_PATH;
#else
        constexpr int FOLDER_ACCESS = O_RDONLY;
#endif
        m_folder = ::open(m_folderPath.c_str(), FOLDER_ACCESS | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return file.Open(path, mode);
    }
    FileError error = file.OpenIn(m_folder, name, path, mode);
    if (!error || error.afterOpen)
        return error;
    // A name that could not be found or opened is asked again as given, so
    // that its failure is worded as ever; the folder may be another by now,
    // and is let go.
    ::close(static_cast<int>(std::exchange(m_folder, -1)));
    return file.Open(path, mode);
}

FileError CSyncGroup::WriteAt(CFile& file, std::uint64_t offset, const void* buffer,
                              std::size_t count) {
    if (!m_sizeLimitKnown) {
        m_sizeLimit = SizeLimit();
        m_sizeLimitKnown = true;
    }
    return file.WriteWithin(offset, buffer, count, m_sizeLimit);
}

FileError CSyncGroup::Add(CFile& file) {
#if defined(__linux__)
    for (const Member& member : m_members) {
        if (member.device == file.m_nDevice)
            return {};
    }
    const int fd = ::fcntl(static_cast<int>(file.m_handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return file.Sync();
    // The copy shares the file's lock, which must not outlive the file's
    // own use: the file is done with (it is closed next), so let it go now.
    ::flock(fd, LOCK_UN);
    m_members.push_back({file.m_nDevice, fd, file.GetFilePath()});
    return {};
#else
    return file.Sync();
#endif
}

FileError CSyncGroup::Commit() {
    FileError first;
    for (const Member& member : m_members) {
#if defined(__linux__)
        if (::syncfs(static_cast<int>(member.handle)) != 0 && !first)
            first = SystemError(errno, member.path, true);
#endif
        ::close(static_cast<int>(member.handle));
    }
    m_members.clear();
    return first;
}

void IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

FileError QueryFile(const std::string& path, FileInfo& info) {
    info = {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        return SystemError(errno, path);
    }
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
