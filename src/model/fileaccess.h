// File access for codeplugs and settings files: exclusive opens that tell why
// they failed, and failures after the open raised as CFileException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// Causes of a file failure. The numbers are those of the report texts: the
// message id of a cause is 61856 plus its number.
enum class FileCause : int {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    sharingViolation = 11,
    diskFull = 13,
};

// The standard report for a cause, in Italian: "%1" becomes `fileName` as it
// stands, or "un file senza nome" when it is empty.
std::string FileErrorText(FileCause cause, const std::string& fileName);

// Filled in by a failed open.
struct FileOpenError {
    FileCause cause = FileCause::none;
    // The name is a directory, FIFO, device or socket; such a file is never
    // opened for real, so nothing can block on it or be read from it.
    bool notRegular = false;
    std::string fileName; // as passed to the open

    std::string ReportText() const { return FileErrorText(cause, fileName); }
};

// A failure after a successful open (length query, read, seek, write, flush,
// close, replace). It names the full path of the file.
class CFileException : public std::exception {
public:
    CFileException(FileCause cause, std::string fullPath);

    FileCause m_cause;
    std::string m_strFileName;

    std::string ReportText() const { return FileErrorText(m_cause, m_strFileName); }
    const char* what() const noexcept override { return m_strWhat.c_str(); }

private:
    std::string m_strWhat;
};

// An open file, locked exclusively for as long as it is open: while another
// process holds the lock, the open fails with sharingViolation. Only regular
// files are opened.
class CFile {
public:
    enum class Mode {
        read,      // the file must exist
        readWrite, // the file must exist; it is neither created nor truncated
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const std::string& path, Mode mode, FileOpenError& error);
    bool IsOpen() const { return m_fd >= 0; }

    // The length as the open found it; nobody else can change it while the
    // lock is held, and writes through this object keep it up to date.
    std::uint64_t GetLength() const { return m_nLength; }
    // Reads up to `count` bytes at the current position; fewer only at the
    // end of the file.
    std::size_t Read(void* buffer, std::size_t count);
    // Moves to an absolute offset and returns the position reached. A regular
    // file reaches any offset, so this only records it: the next read or
    // write goes there in one positioned call.
    std::uint64_t Seek(std::uint64_t offset);
    // Writes all of `count` bytes at the current position; a short write
    // throws diskFull.
    void Write(const void* buffer, std::size_t count);
    void Close();

    // Absolute path of the open file, as given (links are not resolved).
    const std::string& GetFilePath() const { return m_strFullPath; }

private:
    [[noreturn]] void Fail(int err) const;

    int m_fd = -1;
    std::uint64_t m_nLength = 0;
    std::uint64_t m_nPosition = 0;
    std::string m_strFullPath;
};

// Replaces the contents of the file at `path` with `size` bytes of `data`,
// or creates it, so that a failure never costs the old file: the bytes go to
// a temporary file beside it, which is flushed to disk and then renamed over
// it while the old file is held locked. An existing file keeps its
// permissions; a symbolic link is written through and stays a link.
// Returns false with `error` filled when the target cannot be opened for
// writing; throws CFileException (naming the target) for a later failure.
// The temporary file never outlives a failure.
bool SaveFileSafely(const std::string& path, const void* data, std::size_t size,
                    FileOpenError& error);

// Absolute form of `path` without resolving links: what reports name.
std::string AbsolutePath(const std::string& path);
