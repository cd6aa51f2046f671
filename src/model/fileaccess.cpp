#include "fileaccess.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
// The Windows branch (CreateFile with share mode 0, ReplaceFile) goes here.
#error "file access is not yet written for Windows"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char* CauseTemplate(FileCause cause) {
    switch (cause) {
    case FileCause::fileNotFound:
        return "%1 non trovato.";
    case FileCause::badPath:
        return "%1 contiene un percorso non corretto.";
    case FileCause::tooManyOpenFiles:
        return "Impossibile aprire %1. Troppi file aperti.";
    case FileCause::accessDenied:
        return "Accesso a %1 negato.";
    case FileCause::sharingViolation:
        return "Violazione di condivisione durante l'accesso a %1.";
    case FileCause::diskFull:
        return "Disco pieno durante l'accesso a %1.";
    case FileCause::none:
    case FileCause::genericException:
        break;
    }
    return "Errore sconosciuto durante l'accesso a %1.";
}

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

// What an open's errno means for the user.
FileCause OpenCause(int err, const std::string& path) {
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
    default:
        return FileCause::genericException;
    }
}

// What a failing read, write or flush means for the user.
FileCause IoCause(int err) {
    switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return FileCause::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileCause::accessDenied;
    default:
        return FileCause::genericException;
    }
}

bool Fill(FileOpenError& error, const std::string& path, FileCause cause) {
    error.cause = cause;
    error.notRegular = false;
    error.fileName = path;
    return false;
}

bool FillNotRegular(FileOpenError& error, const std::string& path) {
    error.cause = FileCause::genericException;
    error.notRegular = true;
    error.fileName = path;
    return false;
}

// True when the name exists and is something other than a regular file;
// checked before any open so that a FIFO or a device is never opened.
bool ExistsAndNotRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens without blocking (a FIFO, a terminal), then insists on a regular file
// and takes the exclusive lock. Returns the descriptor, or -1 with `error` set.
int OpenLocked(const std::string& path, int access, FileOpenError& error) {
    if (path.empty()) {
        Fill(error, path, FileCause::badPath);
        return -1;
    }
    if (ExistsAndNotRegular(path)) {
        FillNotRegular(error, path);
        return -1;
    }
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EISDIR || err == ENXIO)
            FillNotRegular(error, path);
        else
            Fill(error, path, OpenCause(err, path));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        FillNotRegular(error, path);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        Fill(error, path, err == EWOULDBLOCK ? FileCause::sharingViolation : OpenCause(err, path));
        return -1;
    }
    return fd;
}

// Follows a chain of symbolic links to the name that is finally written.
// Fails with ELOOP after as many links as the system allows.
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

} // namespace

std::string FileErrorText(FileCause cause, const std::string& fileName) {
    std::string text = CauseTemplate(cause);
    const std::string name = fileName.empty() ? std::string("un file senza nome") : fileName;
    const std::string::size_type at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

CFileException::CFileException(FileCause cause, std::string fullPath)
    : m_cause(cause), m_strFileName(std::move(fullPath)),
      m_strWhat(FileErrorText(m_cause, m_strFileName)) {}

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFile::Open(const std::string& path, Mode mode, FileOpenError& error) {
    const int fd = OpenLocked(path, mode == Mode::read ? O_RDONLY : O_RDWR, error);
    if (fd < 0)
        return false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_strFullPath = AbsolutePath(path);
    return true;
}

void CFile::Fail(int err) const {
    throw CFileException(IoCause(err), m_strFullPath);
}

std::uint64_t CFile::GetLength() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Fail(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint64_t CFile::Seek(std::uint64_t offset) {
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET);
    if (pos < 0)
        Fail(errno);
    return static_cast<std::uint64_t>(pos);
}

void CFile::Write(const void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::write(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        Fail(errno);
    if (static_cast<std::size_t>(n) != count)
        throw CFileException(FileCause::diskFull, m_strFullPath);
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        Fail(errno);
}

bool SaveFileSafely(const std::string& path, const void* data, std::size_t size,
                    FileOpenError& error) {
    if (path.empty())
        return Fill(error, path, FileCause::badPath);

    std::string target = path;
    int err = 0;
    if (!ResolveLinks(target, err))
        return Fill(error, path, OpenCause(err, target));

    // Hold the existing file locked, and make sure we may write it, before
    // anything is created beside it.
    int lockFd = -1;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        lockFd = OpenLocked(target, O_WRONLY, error);
        if (lockFd < 0) {
            error.fileName = path;
            return false;
        }
    } else if (errno != ENOENT) {
        return Fill(error, path, OpenCause(errno, target));
    }

    const std::string dir = ParentDirectory(target);
    std::string temp = dir + "/.quorvel-save-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int mkErr = errno;
        if (lockFd >= 0)
            ::close(lockFd);
        return Fill(error, path, OpenCause(mkErr, target));
    }

    // Until the rename succeeds, every way out removes the temporary file.
    struct Pending {
        int fd;
        int lockFd;
        const std::string& temp;
        bool renamed = false;
        ~Pending() {
            if (fd >= 0)
                ::close(fd);
            if (!renamed)
                ::unlink(temp.c_str());
            if (lockFd >= 0)
                ::close(lockFd);
        }
    } pending{fd, lockFd, temp};
    const std::string fullPath = AbsolutePath(path);
    auto fail = [&fullPath](FileCause cause) { throw CFileException(cause, fullPath); };

    if (exists) {
        // Only root may give a file away, so the owner is best effort; the
        // permission bits must carry over.
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            fail(IoCause(errno));
    } else if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
        fail(IoCause(errno));
    }

    const ssize_t n = ::write(fd, data, size);
    if (n < 0)
        fail(IoCause(errno));
    if (static_cast<std::size_t>(n) != size)
        fail(FileCause::diskFull);
    if (::fsync(fd) != 0)
        fail(IoCause(errno));
    pending.fd = -1;
    if (::close(fd) != 0)
        fail(IoCause(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        fail(IoCause(errno));
    pending.renamed = true;

    // Make the rename itself durable; a failure here leaves the new file in
    // place, so it is not worth an error.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        [[maybe_unused]] const int synced = ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
