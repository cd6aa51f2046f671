// File access on POSIX systems: flock for the share rules, positioned reads
// and writes, and a replace that keeps what the old file was.
#include "fileaccess.h"

#include "fileaccess_impl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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
    case EWOULDBLOCK:
    case ETXTBSY:
    case EBUSY:
        return FileCause::sharingViolation;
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

// Opens without blocking (a FIFO, a terminal), insists on a regular file and
// takes the lock without waiting. The name is looked at before the open so
// that a FIFO or a device is never opened at all.
FileError OpenLocked(const std::string& path, int access, int lock, int& fd, struct stat& st) {
    fd = -1;
    if (path.empty())
        return BadPath(path);
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return NotRegular(path);
    int opened;
    do {
        opened = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        const int err = errno;
        if (err == EISDIR || err == ENXIO)
            return NotRegular(path);
        return OpenFailure(path, err);
    }
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        return NotRegular(path);
    }
    if (::flock(opened, lock | LOCK_NB) != 0) {
        const int err = errno;
        ::close(opened);
        return OpenFailure(path, err);
    }
    fd = opened;
    return {};
}

// Follows a chain of symbolic links to the name that is finally written.
bool ResolveLinks(std::string& path, int& err) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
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
// -1 when the system stored nothing without saying why.
int WriteFully(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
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

// SIGINT, SIGTERM and SIGHUP wait while a temporary file has a name, so an
// interrupted save never leaves one behind; they arrive once it is gone.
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

// Removes our own temporary files that no running save holds: a save keeps
// its temporary file locked from before it has a name until it is gone, so
// a lock we can take means the save that made it was killed.
void RemoveStaleTemporaries(const std::string& dir) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    const std::size_t prefixLength = std::strlen(TEMP_PREFIX);
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, TEMP_PREFIX, prefixLength) != 0)
            continue;
        const int fd = ::openat(::dirfd(listing), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat named {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(listing), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == st.st_ino && named.st_dev == st.st_dev)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

std::string RandomSuffix() {
    std::random_device random;
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = alphabet[random() % (sizeof alphabet - 1)];
    return suffix;
}

// A temporary file in `dir`, locked before it has a name. Without O_TMPFILE
// it gets its name at once; with it, only when Link() is called.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string dir) : m_dir(std::move(dir)) {}
    ~TemporaryFile() {
        if (!m_name.empty())
            ::unlink(m_name.c_str());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0 or the errno of the failure.
    int Create(mode_t mode) {
#ifdef O_TMPFILE
        m_fd = ::open(m_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            if (::flock(m_fd, LOCK_EX) != 0)
                return errno;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
#endif
        // The name exists from here on: hold the signals that would leave it.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = m_dir + "/" + TEMP_PREFIX + RandomSuffix();
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
            const std::string name = m_dir + "/" + TEMP_PREFIX + RandomSuffix();
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Renames the file over `target`; 0 or an errno.
    int RenameOver(const std::string& target) {
        if (::rename(m_name.c_str(), target.c_str()) != 0)
            return errno;
        m_name.clear();
        return 0;
    }

    int fd() const {
        return m_fd;
    }

private:
    std::string m_dir;
    std::string m_name;
    int m_fd = -1;
};

// Extended attributes of `from` onto `to`; false when one cannot be kept.
bool CopyAttributes(int from, int to) {
#if defined(__linux__)
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    if (size == 0)
        return true;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0)
        return false;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0)
            return false;
    }
    return true;
#else
    (void)from;
    (void)to;
    return true;
#endif
}

void SyncDirectory(const std::string& dir) {
    // The rename is done either way; a folder that cannot be flushed is not
    // worth failing a save that succeeded.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const int synced = ::fsync(fd);
        ::close(fd);
    }
}

// Rewrites an existing, locked file where it is and flushes it.
FileError WriteInPlace(int fd, const std::string& path, const void* data, std::size_t size,
                       std::uint64_t oldSize) {
    const int err = WriteFully(fd, data, size, 0);
    if (err > 0)
        return AfterOpen(path, err);
    if (err < 0)
        return ShortWrite(path);
    if (oldSize > size) {
        int result;
        do {
            result = ::ftruncate(fd, static_cast<off_t>(size));
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            return AfterOpen(path, errno);
    }
    if (const int synced = SyncData(fd))
        return AfterOpen(path, synced);
    return {};
}

// Whether the folder refused the temporary file or its rename: then the
// file itself may still be written where it is.
bool FolderRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EXDEV || err == EBUSY ||
           err == ENOSPC || err == EDQUOT || err == EMLINK || err == ENOENT || err == EOPNOTSUPP;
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
    int fd = -1;
    struct stat st {};
    const FileError error = mode == Mode::read ? OpenLocked(path, O_RDONLY, LOCK_SH, fd, st)
                                               : OpenLocked(path, O_RDWR, LOCK_EX, fd, st);
    if (error)
        return error;
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = fd;
    m_nLength = static_cast<std::uint64_t>(st.st_size);
    m_nDevice = static_cast<std::uint64_t>(st.st_dev);
    m_strPath = path;
    return {};
}

FileError CFile::Fail(int systemCode) const {
    return AfterOpen(m_strPath, systemCode);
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
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EINVAL);
    const int err = WriteFully(static_cast<int>(m_handle), buffer, count, offset);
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

FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method) {
    if (path.empty())
        return BadPath(path);
    std::string target = path;
    int err = 0;
    if (!ResolveLinks(target, err))
        return OpenFailure(path, err);
    const std::string dir = ParentDirectory(target);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return OpenFailure(path, errno);
    int oldFd = -1;
    if (exists) {
        // Hold the old file locked, and prove that we may write it, before
        // anything is made beside it.
        FileError error = OpenLocked(target, O_WRONLY, LOCK_EX, oldFd, old);
        if (error) {
            error.path = path;
            return error;
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } closeOld{oldFd};

    RemoveStaleTemporaries(dir);

    // A file with other names, or one whose owner or group we could not
    // give a new file, is rewritten where it is.
    const bool root = ::geteuid() == 0;
    bool inPlace = exists && (old.st_nlink > 1 || (!root && old.st_uid != ::geteuid()));

    if (!inPlace) {
        const SignalHold hold;
        TemporaryFile temp(dir);
        err = temp.Create(exists ? 0600 : 0666);
        if (err != 0) {
            if (!exists)
                return OpenFailure(path, err);
            if (!FolderRefused(err))
                return AfterOpen(path, err);
            inPlace = true;
        } else {
            const int fd = temp.fd();
            if (exists) {
                // Compare with what the new file got, not with our own ids: in
                // a set-group-ID folder it takes the folder's group.
                struct stat made {};
                const bool owned =
                    ::fstat(fd, &made) == 0 &&
                    ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                     ::fchown(fd, root ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) == 0);
                inPlace =
                    !owned || ::fchmod(fd, old.st_mode & 07777) != 0 || !CopyAttributes(oldFd, fd);
            } else if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
                return OpenFailure(path, errno);
            }
            if (!inPlace) {
                // From here a failure costs only the temporary file.
                err = WriteFully(fd, data, size, 0);
                if (err < 0)
                    return ShortWrite(path);
                if (err == 0) {
                    while (::fsync(fd) != 0) {
                        if (errno != EINTR) {
                            err = errno;
                            break;
                        }
                    }
                }
                if (err != 0)
                    return AfterOpen(path, err);
                err = temp.Link();
                if (err == 0)
                    err = temp.RenameOver(target);
                if (err == 0) {
                    SyncDirectory(dir);
                    if (method)
                        *method = exists ? ReplaceMethod::atomic : ReplaceMethod::created;
                    return {};
                }
                if (!exists || !FolderRefused(err))
                    return exists ? AfterOpen(path, err) : OpenFailure(path, err);
                inPlace = true;
            }
        }
    }

    if (method)
        *method = ReplaceMethod::inPlace;
    return WriteInPlace(oldFd, path, data, size, static_cast<std::uint64_t>(old.st_size));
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
