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

FileError OpenFailure(const std::string& path, int err) {
    return {.cause = CauseOf(err, path), .systemCode = err, .path = path};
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

FileError AfterOpen(const std::string& path, int err) {
    FileError error = OpenFailure(path, err);
    // A file that vanished or a folder that went away after the open is
    // not a bad name the user typed.
    if (error.cause == FileCause::fileNotFound || error.cause == FileCause::badPath)
        error.cause = FileCause::genericException;
    error.afterOpen = true;
    return error;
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

// SIGINT, SIGTERM and SIGHUP wait while a temporary file has a name or a
// file is being rewritten, so an interrupted save never leaves one behind
// or half written; they arrive once it is done.
class SignalHold {
public:
    SignalHold() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        sigaddset(&set, SIGQUIT);
        m_held = ::pthread_sigmask(SIG_BLOCK, &set, &m_old) == 0;
    }
    ~SignalHold() {
        if (m_held)
            ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t m_old{};
    bool m_held = false;
};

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
class TemporaryFile {
public:
    explicit TemporaryFile(int dirFd) : m_dirFd(dirFd) {}
    ~TemporaryFile() {
        if (!m_name.empty())
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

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
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::fstatat(dirFd, name.c_str(), &st, lookFlags) != 0) {
            if (errno == ENOENT && rule.missingIsFine)
                return {};
            return OpenFailure(path, errno);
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
            return OpenFailure(path, err);
        }
        fd.Reset(opened);
        if (::fstat(opened, &st) != 0)
            return fail(OpenFailure(path, errno));
        if (!S_ISREG(st.st_mode))
            return fail(NotRegular(path));
        if (::flock(opened, rule.lock | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? Locked(path) : OpenFailure(path, errno));
        struct stat named {};
        if (::fstatat(dirFd, name.c_str(), &named, lookFlags) == 0) {
            if (SameInode(named, st))
                return {};
        } else if (errno != ENOENT) {
            return fail(OpenFailure(path, errno));
        }
        // Replaced or removed: start again with what the name is now.
        fd.Reset();
    }
    return NameChanged(path);
}

// What a save replaces: the folder, held from the start, the name in it,
// and the old file, locked (empty when the name is free).
struct SaveTarget {
    std::string path; // as the caller gave it, for reports
    std::string base;
    Descriptor dir;
    Descriptor old;
    struct stat oldStat {};

    bool Exists() const { return old.Get() >= 0; }
};

// Resolves the user's link once, holds the folder and opens the old file
// in it, locked: from here on a name that changes is caught, not followed.
FileError OpenTarget(const std::string& path, SaveTarget& target) {
    target.path = path;
    if (path.empty())
        return BadPath(path);
    std::string resolved = path;
    int err = 0;
    if (!ResolveLinks(resolved, err))
        return OpenFailure(path, err);
    const std::string::size_type slash = resolved.find_last_of('/');
    target.base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    if (target.base.empty() || target.base == "." || target.base == "..") {
        struct stat st {};
        return ::stat(resolved.c_str(), &st) == 0 ? NotRegular(path) : BadPath(path);
    }
#ifdef O_PATH
    // Not even read permission is needed to hold a folder by its descriptor.
    constexpr int FOLDER_ACCESS = O_PATH;
#else
    constexpr int FOLDER_ACCESS = O_RDONLY;
#endif
    target.dir.Reset(
        ::open(ParentDirectory(resolved).c_str(), FOLDER_ACCESS | O_DIRECTORY | O_CLOEXEC));
    if (target.dir.Get() < 0)
        return OpenFailure(path, errno);
    // Held locked, and proved writable, before anything is made beside it.
    return OpenLockedAt(target.dir.Get(), target.base, path,
                        {O_WRONLY, LOCK_EX, /*followLinks=*/false, /*missingIsFine=*/true},
                        target.old, target.oldStat);
}

// A write past the file-size limit (ulimit -f) stores what fits and fails,
// or kills the process with SIGXFSZ, whatever blocks were reserved; a save
// must not find that out half-way, so it is refused before the first byte.
// The process's file-size limit (RLIMIT_FSIZE) in bytes; the largest
// number when there is none, or it cannot be asked.
std::uint64_t SizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

FileError CheckSizeLimit(const std::string& path, std::uint64_t size,
                         std::uint64_t limit = SizeLimit()) {
    if (size <= limit)
        return {};
    FileError error = Refused(FileRefusal::sizeLimit, path, limit, size);
    error.systemCode = EFBIG;
    return error;
}

// What a rename would lose before any new file is tried: the file's other
// names, and an owner this user cannot give a new file. (A group, an
// attribute or a folder that refuses show up on the way, and send the save
// back here too.)
bool OnlyInPlace(const struct stat& old) {
    return old.st_nlink > 1 || (::geteuid() != 0 && old.st_uid != ::geteuid());
}

// Whether the held old file is as it was when the check looked at it: a
// program that ignores the lock may have written into it since. Once the
// file was renamed its change time moved with the rename, and only its
// length and modification time can tell.
bool UnchangedSince(const SaveTarget& target, bool renamed = false) {
    struct stat now {};
    const struct stat& then = target.oldStat;
    return ::fstat(target.old.Get(), &now) == 0 && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
           (renamed || (now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
                        now.st_ctim.tv_nsec == then.st_ctim.tv_nsec));
}

// The new file's name given and flushed: the stamp of what now has it.
void Finish(const SaveTarget& target, int fd, FileStamp* written) {
    SyncDirectory(target.dir.Get());
    struct stat st {};
    if (written && ::fstat(fd, &st) == 0)
        *written = StampOf(st);
}

// A new file where there was none, complete and flushed before it gets the
// name; a file another program made there meanwhile is never replaced.
FileError CreateNew(const SaveTarget& target, const void* data, std::size_t size,
                    FileStamp* written) {
    const std::string& path = target.path;
    const SignalHold hold;
    TemporaryFile temp(target.dir.Get());
    if (const int err = temp.Create(0666))
        return OpenFailure(path, err);
    const int fd = temp.fd();
    const int err = WriteFully(fd, data, size, 0);
    if (err < 0)
        return ShortWrite(path);
    if (err != 0)
        return AfterOpen(path, err);
    if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0)
        return OpenFailure(path, errno);
    if (const int synced = SyncAll(fd))
        return AfterOpen(path, synced);
    int named = temp.Link();
    if (named == 0)
        named = temp.LinkAs(target.base);
    if (named == EEXIST)
        return NameChanged(path);
    if (named != 0)
        return OpenFailure(path, named);
    Finish(target, fd, written);
    return {};
}

// Tries the atomic replace: a new file with the old one's owner, group,
// attributes (ACLs included) and mode, complete and flushed, renamed over
// it. Empty when the new file could not be given what the old one was, or
// the folder refused it: then the old file is to be rewritten in place.
std::optional<FileError> ReplaceAtomically(const SaveTarget& target, const void* data,
                                           std::size_t size, FileStamp* written) {
    const std::string& path = target.path;
    const struct stat& old = target.oldStat;
    const SignalHold hold;
    TemporaryFile temp(target.dir.Get());
    if (const int err = temp.Create(0600))
        return FolderRefused(err) ? std::nullopt : std::optional(AfterOpen(path, err));
    const int fd = temp.fd();
    // Compare with what the new file got, not with our own ids: in a
    // set-group-ID folder it takes the folder's group.
    struct stat made {};
    const bool root = ::geteuid() == 0;
    if (::fstat(fd, &made) != 0 ||
        ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
         ::fchown(fd, root ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) != 0))
        return std::nullopt;
    // From here a failure costs only the temporary file. The data first: a
    // write by anyone but root clears the set-ID bits and capabilities, so
    // attributes and mode follow it.
    const int err = WriteFully(fd, data, size, 0);
    if (err < 0)
        return ShortWrite(path);
    if (err != 0)
        return AfterOpen(path, err);
    if (!MatchAttributes(target.old.Get(), fd) || ::fchmod(fd, old.st_mode & 07777) != 0)
        return std::nullopt;
    if (const int synced = SyncAll(fd))
        return AfterOpen(path, synced);
    if (const int named = temp.Link())
        return FolderRefused(named) ? std::nullopt : std::optional(AfterOpen(path, named));
    // The new file and the old swap names in one step, and what came out must
    // be the very file that was held and checked, as it was then: a file
    // another program put at the name meanwhile, or bytes written into the old
    // one by a program that ignores the lock, are put back and the save starts
    // again (asking its check again).
    if (!UnchangedSince(target))
        return Refused(FileRefusal::writtenWhileSaving, path);
    int swapped = temp.Exchange(target.base);
    if (swapped == 0) {
        struct stat out {};
        const bool sameFile = temp.StatNamed(out) && SameInode(out, target.oldStat);
        if (!sameFile || !UnchangedSince(target, /*renamed=*/true)) {
            if (const int back = temp.Exchange(target.base)) {
                // Neither file is lost: the other one keeps the temporary
                // name, which no clean-up takes for a stale one of ours.
                temp.Keep();
                return AfterOpen(path, back);
            }
            return Refused(sameFile ? FileRefusal::writtenWhileSaving
                                    : FileRefusal::replacedWhileSaving,
                           path);
        }
    } else if (swapped == ENOSYS) {
        // No swap here (an older kernel, a file system without it): the
        // same checks right before a rename over the name leave only the
        // moment between them and the rename.
        struct stat named {};
        if (::fstatat(target.dir.Get(), target.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameInode(named, target.oldStat))
            return Refused(FileRefusal::replacedWhileSaving, path);
        swapped = temp.RenameOver(target.base);
    }
    if (swapped != 0)
        return FolderRefused(swapped) ? std::nullopt : std::optional(AfterOpen(path, swapped));
    Finish(target, fd, written);
    return FileError{};
}

// An in-place rewrite that failed after it had changed bytes: the file now
// holds part of the new content and part of the old, and must not be
// reported as if nothing changed.
FileError PartlyWritten(const std::string& path, int err) {
    FileError error = err > 0 ? AfterOpen(path, err) : ShortWrite(path);
    error.cause = FileCause::genericException;
    error.partlyWritten = true;
    return error;
}

// Rewrites the locked old file where it is and flushes it: only when the
// new content has its length, and only after every block of it was
// reserved, so that a full disk fails before the first byte changes. The
// permission bits go back on after the data, since an unprivileged write
// clears set-user-ID and set-group-ID.
FileError RewriteInPlace(const SaveTarget& target, const void* data, std::size_t size,
                         FileStamp* written) {
    const std::string& path = target.path;
    const struct stat& old = target.oldStat;
    const int fd = target.old.Get();
    if (static_cast<std::uint64_t>(old.st_size) != size)
        return Refused(FileRefusal::tornInPlace, path, static_cast<std::uint64_t>(old.st_size),
                       size);
    // Bytes another program wrote since the check would be overwritten
    // unseen: the save starts again and asks its check again. (Reserving
    // blocks moves the change time, so this comes first.)
    if (!UnchangedSince(target))
        return Refused(FileRefusal::writtenWhileSaving, path);
    if (const int err = ReserveBlocks(fd, size, old))
        return AfterOpen(path, err);
    {
        const SignalHold hold;
        std::size_t done = 0;
        if (const int err = WriteFully(fd, data, size, 0, &done)) {
            if (done > 0)
                return PartlyWritten(path, err);
            return err > 0 ? AfterOpen(path, err) : ShortWrite(path);
        }
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (old.st_mode & 07777))
            [[maybe_unused]]
            const int restored = ::fchmod(fd, old.st_mode & 07777);
    }
    if (const int synced = SyncData(fd)) {
        FileError error = AfterOpen(path, synced);
        error.writtenNotFlushed = true;
        return error;
    }
    struct stat st {};
    if (written && ::fstat(fd, &st) == 0)
        *written = StampOf(st);
    return {};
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
            return AfterOpen(path, EINVAL);
        int fd;
        do {
            fd = ::openat(dirFd, base.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno == ELOOP || errno == ENOENT ? NameChanged(path) : AfterOpen(path, errno);
        const Descriptor reader(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return AfterOpen(path, errno);
        if (!SameInode(st, held))
            return NameChanged(path);
        auto* out = static_cast<unsigned char*>(buffer);
        while (done < count) {
            const ssize_t n =
                ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return AfterOpen(path, errno);
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return {};
    };
}

} // namespace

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
    return AfterOpen(m_strPath, systemCode);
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
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(static_cast<int>(m_handle), out + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FileError CFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    return WriteWithin(offset, buffer, count, SizeLimit());
}

FileError CFile::WriteWithin(std::uint64_t offset, const void* buffer, std::size_t count,
                             std::uint64_t sizeLimit) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EINVAL);
    // Past the limit the system stores what fits, or none of it: refused
    // whole, before the first byte, as a whole-file save is.
    if (FileError error = CheckSizeLimit(m_strPath, offset + count, sizeLimit)) {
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
            first = AfterOpen(member.path, errno);
#endif
        ::close(static_cast<int>(member.handle));
    }
    m_members.clear();
    return first;
}

namespace {

// One round of ReplaceFile.
FileError ReplaceOnce(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method, const ReplaceCheck& check, FileStamp* written) {
    SaveTarget target;
    if (FileError error = OpenTarget(path, target))
        return error;
    // The file as the check sees it: what the replace later insists on.
    if (target.Exists() && ::fstat(target.old.Get(), &target.oldStat) != 0)
        return AfterOpen(path, errno);
    if (target.Exists() && check) {
        FileError refusal =
            check(OldFile(StampOf(target.oldStat),
                          OldFileReaderOf(target.dir.Get(), target.base, path, target.oldStat)));
        if (refusal) {
            if (refusal.path.empty())
                refusal.path = path;
            return refusal;
        }
    }
    if (FileError error = CheckSizeLimit(path, size))
        return error;
    RemoveStaleTemporaries(target.dir.Get(), size);

    if (!target.Exists()) {
        FileError error = CreateNew(target, data, size, written);
        if (!error && method)
            *method = ReplaceMethod::created;
        return error;
    }
    if (!OnlyInPlace(target.oldStat)) {
        if (std::optional<FileError> replaced = ReplaceAtomically(target, data, size, written)) {
            if (!*replaced && method)
                *method = ReplaceMethod::atomic;
            return *replaced;
        }
    }
    if (method)
        *method = ReplaceMethod::inPlace;
    return RewriteInPlace(target, data, size, written);
}

} // namespace

FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method, const ReplaceCheck& check, FileStamp* written) {
    // A file put at the name or written into after the check was put back;
    // the next round holds and checks whatever is there now.
    FileError error;
    for (int round = 0; round < 8; ++round) {
        error = ReplaceOnce(path, data, size, method, check, written);
        if (error.refusal != FileRefusal::replacedWhileSaving &&
            error.refusal != FileRefusal::writtenWhileSaving)
            break;
    }
    return error;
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
        return OpenFailure(path, errno);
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
