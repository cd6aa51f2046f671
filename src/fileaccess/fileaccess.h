// SPDX-License-Identifier: GPL-3.0-or-later
// File access for codeplugs and settings files. Every call answers with a
// FileError (empty on success), so a failure travels one way from here up to
// whoever shows it. One implementation a platform: fileaccess_posix.cpp and
// fileaccess_win.cpp; nothing else in the program calls the system's file API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Absolute form of `path` without resolving links: what later reports name.
std::string AbsolutePath(const std::string& path);

// Why a call refused, or stopped, where the system's error number alone
// does not say it. Each program words these in one place, a switch over
// this type, so that a new refusal cannot go unworded. Typed arguments
// travel in FileError: `found` and `wanted` (lengths, limits), and the
// system's number where a system call failed underneath.
enum class FileRefusal : int {
    none = 0,
    // The name led to another file by the time the file was held; nothing
    // was written.
    nameChanged,
    // The file can only be rewritten where it is (other names, an owner,
    // access rules or attributes a new file cannot get, a folder that
    // refuses new files), and it is `found` bytes long instead of the
    // `wanted` to write: a rewrite could leave it torn. Not written.
    tornInPlace,
    // As tornInPlace, but the file is sparse or compressed, so a rewrite
    // where it is could run out of disk space half-way. Not written.
    sparseInPlace,
    compressedInPlace,
    // The process's file-size limit (ulimit -f) is `found` bytes, below the
    // `wanted` bytes a write would reach. Not written.
    sizeLimit,
    // A save's check found the file changed by another program since it was
    // loaded or saved. Not written.
    changed,
    // A save's check found a file that does not look like a codeplug where
    // one was to be replaced. Not replaced.
    notCodeplug,
    // A save's check found a file where there was none. Not replaced.
    appeared,
    // A save's check could not read the file to compare it; `systemCode`
    // and `cause` say why. Not written.
    unreadable,
    // Another file was put at the name while the save was under way, after
    // the check: the save put it back and wrote nothing.
    replacedWhileSaving,
    // A program that ignores the lock wrote into the file after the check:
    // the save put it back and wrote nothing.
    writtenWhileSaving,
    // The file was patched, but another program had renamed or replaced it
    // meanwhile: the name no longer leads to what was written.
    movedWhilePatching,
    // An export's target is the codeplug being exported. Not replaced.
    sourceItself,
    // An export's target exists and is not a button settings file (`found`
    // bytes). Not replaced.
    notButtonSettings,
};

// The outcome of one file call: empty (cause none) on success.
struct FileError {
    FileCause cause = FileCause::none;
    // The system's own error number (errno, or GetLastError on Windows); 0
    // when no system call failed, e.g. for a write that stored too little.
    int systemCode = 0;
    // The name is a folder, FIFO, device or socket. Such a name is never
    // opened for reading or writing, so nothing can block on it.
    bool notRegular = false;
    // The open succeeded and a later call (length, read, write, flush,
    // close, replace) failed.
    bool afterOpen = false;
    // Why the call refused, when no system call said it all.
    FileRefusal refusal = FileRefusal::none;
    std::uint64_t found = 0;  // a length or limit found, as the refusal says
    std::uint64_t wanted = 0; // the length to write, as the refusal says
    // An in-place rewrite stored every byte and only the flush failed: the
    // file holds the new content, which may not be on the disk yet.
    bool writtenNotFlushed = false;
    // An in-place rewrite failed after it had changed bytes: the file holds
    // part of the new content and part of the old. The cause is then never
    // diskFull, which would say that nothing changed; SystemText still gives
    // the system's words for what stopped the write.
    bool partlyWritten = false;
    std::string path; // as passed to the open

    bool Failed() const {
        return cause != FileCause::none || notRegular || refusal != FileRefusal::none;
    }
    explicit operator bool() const { return Failed(); }

    // The editor's report: a failed open names the file as it was given, a
    // later failure the absolute path of the open file.
    std::string ReportText() const;
    // The system's description of the error ("No space left on device"),
    // or a description of the cause when no system call failed. A refusal
    // is worded by the caller, from its code.
    std::string SystemText() const;
    // The name as the reports give it: as given for a failed open, absolute
    // once the file was open.
    std::string ReportedPath() const;
};

// A refusal of `code` about `path`, with its typed arguments.
FileError Refused(FileRefusal code, const std::string& path, std::uint64_t found = 0,
                  std::uint64_t wanted = 0);

// Which file a name led to, and how it was: the device and inode name the
// file, the size and the modification time (nanoseconds since the epoch)
// tell whether it changed.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;

    bool SameFile(const FileStamp& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileStamp& other) const = default;
};

// An open file. Opening to read takes a shared lock, opening to write an
// exclusive one, both without waiting: a reader meets sharingViolation
// while a writer holds the file, a writer while anyone else holds it. Only
// regular files are opened.
class CFile {
public:
    enum class Mode {
        read,      // the file must exist; readers share it
        readWrite, // the file must exist; neither created nor truncated
    };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    FileError Open(const std::string& path, Mode mode);
    bool IsOpen() const;

    // The length as the open found it; nobody else can change it while the
    // lock is held, and writes through this object keep it up to date.
    std::uint64_t GetLength() const { return m_nLength; }
    // The file as it is now, asked of the open file itself; also brings
    // GetLength up to date.
    FileError Stat(FileStamp& stamp);
    // Reads up to `count` bytes at `offset` with one positioned call (more
    // only when the system delivers less); `done` receives the count, fewer
    // only at the end of the file.
    FileError ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done);
    // Writes all of `count` bytes at `offset`; a write that stores too little
    // is diskFull. A write that would reach past the process's file-size
    // limit (RLIMIT_FSIZE) is refused before any byte is written. On Windows
    // the length is looked at on the handle right before the write: a file
    // whose length is no longer GetLength(), or a write that would reach past
    // the end, is refused unwritten (GetLength then gives the length found).
    FileError WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);
    // Puts what was written on the disk.
    FileError Sync();
    // Whether the name the file was opened by still leads to it: another
    // program may have renamed it away, or put another file there, while it
    // was open (a lock holds a file, not its name). movedWhilePatching if
    // not.
    FileError CheckName() const;
    FileError Close();

    const std::string& GetFilePath() const { return m_strPath; }

private:
    friend class CSyncGroup;
    FileError Fail(int systemCode) const;
    // WriteAt against a file-size limit already asked (POSIX).
    FileError WriteWithin(std::uint64_t offset, const void* buffer, std::size_t count,
                          std::uint64_t sizeLimit);
    // Open with `name` looked up in the folder `folder` holds (POSIX).
    FileError OpenIn(std::intptr_t folder, const std::string& name, const std::string& path,
                     Mode mode);

    std::intptr_t m_handle;
    std::uint64_t m_nLength = 0;
    std::uint64_t m_nDevice = 0; // the file system the file lives on
    std::uint64_t m_nInode = 0;  // with the device, which file is open (POSIX)
    std::string m_strPath;
};

// Makes the writes of many files durable with one flush a file system
// instead of one a file: Add each file after writing it and before closing
// it (on POSIX Add ends the file's lock, on Windows its Close does), then
// Commit before reporting any of them as done. On Windows only a process
// that may open the volume flushes it whole; others flush each file at the
// Commit.
class CSyncGroup {
public:
    CSyncGroup() = default;
    ~CSyncGroup();
    CSyncGroup(const CSyncGroup&) = delete;
    CSyncGroup& operator=(const CSyncGroup&) = delete;

    // CFile::Open for a file of the batch. Its name is looked up in its
    // folder, held open for the batch's next files in the same folder, as a
    // name relative to it: one path walk less a look at the name. A failure
    // to find or open the name is asked again by CFile::Open, so it reads
    // as ever, and lets the folder go.
    FileError Open(CFile& file, const std::string& path, CFile::Mode mode);
    // CFile::WriteAt for a file of the batch. The process's file-size limit
    // is asked at the batch's first write, not before each: the limit is the
    // process's own, and it does not change it during a batch.
    FileError WriteAt(CFile& file, std::uint64_t offset, const void* buffer, std::size_t count);
    FileError Add(CFile& file);
    FileError Commit();

private:
    struct Member {
        std::uint64_t device;
        std::intptr_t handle;
        std::string path;
    };
    std::vector<Member> m_members;
    std::uint64_t m_sizeLimit = 0;
    bool m_sizeLimitKnown = false;
    std::intptr_t m_folder = -1; // the folder held, as m_folderPath names it
    std::string m_folderPath;
};

// How ReplaceFile put the bytes in place.
enum class ReplaceMethod {
    created, // there was no file: a new one, complete before it got its name
    atomic,  // a complete new file renamed over the old one
    inPlace, // the old file rewritten where it is, then flushed
};

// Reads up to `count` bytes at `offset` of the file a ReplaceCheck is asked
// about, the one the save holds locked; `done` receives the count, fewer
// only at the end of the file.
using OldFileReader = std::function<FileError(std::uint64_t offset, void* buffer, std::size_t count,
                                              std::size_t& done)>;

// The existing file ReplaceFile is about to replace: its stamp, and a way to
// read it that does not let go of the lock.
struct OldFile : FileStamp {
    OldFile(const FileStamp& stamp, OldFileReader reader = {})
        : FileStamp(stamp), read(std::move(reader)) {}
    // Empty where the file cannot be read: a check that needs the bytes
    // then cannot tell.
    OldFileReader read;
};

// A question ReplaceFile puts about the file it is about to replace, asked
// of the very file it holds locked and will write: an empty answer lets the
// save go on, any other (a refusal, usually) stops it and is returned.
using ReplaceCheck = std::function<FileError(const OldFile& old)>;

// Replaces the contents of the file at `path` with `size` bytes of `data`,
// or creates it. A symbolic link is resolved once, at the start, and stays
// a link; a name that changes after that is caught, never followed. The
// bytes go to a temporary file beside it, flushed and renamed over it, so a
// failure never costs the old file, unless that would visibly lose
// something the old file had: other names (hard links), an owner or group
// this user cannot give a new file, an extended attribute or ACL this user
// sees but cannot set, or a folder that refuses new files. (Attributes this
// user cannot even see, such as trusted.* for a user without
// CAP_SYS_ADMIN, are not carried over.) Then the old file is rewritten in
// place, but only when the new content has its length and its blocks could
// be reserved first, so that it cannot tear on a full disk. A size past the
// process's file-size limit (RLIMIT_FSIZE) is refused before anything is
// written. Stale temporary files of earlier interrupted saves in the folder
// are removed on the way. `check` is asked about an existing file before
// anything is written; `written` receives the stamp of the file now at the
// name.
FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method = nullptr, const ReplaceCheck& check = {},
                      FileStamp* written = nullptr);

// Call once at the start of a program: a write past the process's file-size
// limit (ulimit -f) then fails with its error instead of killing the process
// with SIGXFSZ, so what was done before is still reported. Nothing to do
// where there is no such signal (Windows).
void IgnoreFileSizeSignal();

// What a name is, without opening it.
struct FileInfo {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
};
FileError QueryFile(const std::string& path, FileInfo& info);

// True when both names lead to the same existing file (links and hard links
// included).
bool IsSameFile(const std::string& a, const std::string& b);
