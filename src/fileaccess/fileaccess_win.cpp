// SPDX-License-Identifier: GPL-3.0-or-later
// File access on Windows: byte-range locks over the whole file do the
// locking (readers share, a writer excludes), while the opens share read,
// write and delete with other programs as far as the guarantees allow;
// paths are UTF-8 turned into UTF-16 and, once absolute, into the \\?\ form
// so that long paths work.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "fileaccess.h"
#include "fileaccess_impl.h"

#include <windows.h>
// Our ReplaceFile, not the macro for ReplaceFileA.
#undef ReplaceFile

#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <limits>
#include <optional>
#include <vector>

int (*g_pfnFileStep)(const char* step, void* handle) = nullptr;

// Our ReplaceFile is in fileaccess_save.cpp; nothing here may call the
// system's by mistake.

namespace {

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
std::intptr_t FromHandle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// Closes a handle on every way out of a scope unless released.
class CHandle {
public:
    explicit CHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~CHandle() { Reset(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }
    // Gives up the handle, and with it any lock it holds.
    HANDLE Release() {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        m_locked = false;
        return h;
    }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (m_h != INVALID_HANDLE_VALUE) {
            Unlock();
            ::CloseHandle(m_h);
        }
        m_h = h;
    }
    // Closes and tells whether the close succeeded.
    bool Close() {
        Unlock();
        return m_h == INVALID_HANDLE_VALUE || ::CloseHandle(Release()) != 0;
    }
    // The handle holds a lock (LockWhole), given back before it closes.
    void SetLocked() { m_locked = true; }
    void Unlock();

private:
    HANDLE m_h;
    bool m_locked = false;
};

// The whole file, as far as it could ever reach: the range of our locks.
OVERLAPPED WholeFile() {
    return OVERLAPPED{};
}
const DWORD kWholeLow = MAXDWORD;
const DWORD kWholeHigh = MAXDWORD;

// Gives back a lock of LockWhole right away: the system would give it back
// at the close too, but only when it gets round to it.
void UnlockWhole(HANDLE h) {
    OVERLAPPED whole = WholeFile();
    ::UnlockFileEx(h, 0, kWholeLow, kWholeHigh, &whole);
}

void CHandle::Unlock() {
    if (m_locked && m_h != INVALID_HANDLE_VALUE)
        UnlockWhole(m_h);
    m_locked = false;
}

// What every open of a file of the user's shares with other programs.
// Exclusion among our own readers and writers is a lock, so an indexer, a
// scanner or a backup tool that opened the file sharing everything does not
// make it "in use", while a program that shares less (a writer that shares
// nothing, say) still refuses our open with a sharing violation.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The old file a save replaces is not shared for deletion: nobody may
// rename or delete it between the checks of its name and its replacement.
const DWORD kShareReplaced = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool Widen(const std::string& text, std::wstring& out) {
    out.clear();
    if (text.empty())
        return true;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    const int inLen = static_cast<int>(text.size());
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLen, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLen, out.data(),
                                 n) == n;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return {};
    const int inLen = static_cast<int>(length);
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, inLen, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, inLen, out.data(), n, nullptr, nullptr);
    return out;
}

bool FullPath(const std::wstring& path, std::wstring& out) {
    DWORD size = MAX_PATH;
    for (int tries = 0; tries < 4; ++tries) {
        out.assign(size, L'\0');
        const DWORD n = ::GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
        if (n == 0)
            return false;
        if (n < size) {
            out.resize(n);
            return true;
        }
        size = n; // too small: n is the size needed, terminator included
    }
    return false;
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The last component of a path, without drive or folders.
std::wstring LastComponent(const std::wstring& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i]) || (i == 1 && path[i] == L':'))
            start = i + 1;
    return path.substr(start);
}

bool SameNoCase(const std::wstring& a, const wchar_t* b) {
    const std::size_t n = std::wcslen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

// Under \\?\ the system takes a name literally: "\\?\C:\x\nul.dat" is a
// file named nul.dat. What follows the prefix starts with an object of the
// system's own; only a drive ("C:"), a share ("UNC") or a volume
// ("Volume{...}") with a path below it leads to a file. Anything else
// (\\?\NUL, \\?\COM1, \\?\pipe\..., \\?\GLOBALROOT\..., a bare drive)
// is a device.
bool IsLiteralFileName(const std::wstring& path) {
    const std::size_t start = 4; // the length of the prefix
    const std::size_t slash = path.find(L'\\', start);
    if (slash == std::wstring::npos || slash + 1 >= path.size())
        return false;
    const std::wstring first = path.substr(start, slash - start);
    const bool drive = first.size() == 2 && first[1] == L':' && std::iswalpha(first[0]);
    const bool volume = first.size() > 7 && SameNoCase(first.substr(0, 7), L"Volume{");
    return drive || volume || SameNoCase(first, L"UNC");
}

// The DOS device names, which exist in every folder under any extension
// ("C:\x\nul.rdt" is the null device), and the device namespace \\.\ itself.
// A name under \\?\ is literal: there only the object it starts with can be
// a device.
bool IsDeviceName(const std::wstring& path) {
    if (StartsWith(path, L"\\\\.\\") || StartsWith(path, L"//./"))
        return true;
    if (StartsWith(path, L"\\\\?\\"))
        return !IsLiteralFileName(path);
    std::wstring base = LastComponent(path);
    base = base.substr(0, base.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : plain)
        if (base == name)
            return true;
    return base.size() == 4 && (StartsWith(base, L"COM") || StartsWith(base, L"LPT")) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// The name the system calls get: absolute, in the \\?\ form (\\?\UNC\ for a
// share), so that neither MAX_PATH nor "." and ".." get in the way.
bool SystemPath(const std::string& path, std::wstring& out) {
    std::wstring wide;
    if (path.empty() || !Widen(path, wide) || wide.find(L'\0') != std::wstring::npos)
        return false;
    if (StartsWith(wide, L"\\\\?\\")) {
        out = wide;
        return true;
    }
    std::wstring full;
    if (!FullPath(wide, full))
        return false;
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\"))
        out = full;
    else if (StartsWith(full, L"\\\\"))
        out = L"\\\\?\\UNC\\" + full.substr(2);
    else if (full.size() >= 2 && full[1] == L':')
        out = L"\\\\?\\" + full;
    else
        out = full;
    return true;
}

std::wstring ParentDirectory(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

FileCause CauseOf(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
        return FileCause::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
        return FileCause::badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return FileCause::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return FileCause::accessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileCause::sharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileCause::diskFull;
    default:
        return FileCause::genericException;
    }
}

FileError MakeError(FileCause cause, DWORD code, const std::string& path, bool afterOpen) {
    FileError error;
    error.cause = cause;
    error.systemCode = static_cast<int>(code);
    error.afterOpen = afterOpen;
    error.path = path;
    return error;
}

FileError SystemError(DWORD code, const std::string& path, bool afterOpen = false) {
    FileCause cause = CauseOf(code);
    // A file or folder gone after the open is not a bad name the user typed.
    if (afterOpen && (cause == FileCause::fileNotFound || cause == FileCause::badPath))
        cause = FileCause::genericException;
    return MakeError(cause, code, path, afterOpen);
}

FileError BadPath(const std::string& path) {
    return MakeError(FileCause::badPath, ERROR_INVALID_NAME, path, false);
}

// The system's name of a file the user named, through SystemPath; a name
// the system cannot take is a bad path, and a device name (`device`) has
// none, since it is never opened as a file.
FileError SystemName(const std::string& path, std::wstring& sys, bool& device) {
    std::wstring wide;
    device = false;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide)) {
        device = true;
        return {};
    }
    if (!SystemPath(path, sys))
        return BadPath(path);
    return {};
}

// The one failure that means another quorvel holds the file: our lock.
FileError Locked(const std::string& path) {
    return MakeError(FileCause::sharingViolation, ERROR_LOCK_VIOLATION, path, false);
}

// A name that kept leading to another file than the one just held.
FileError NameChanged(const std::string& path) {
    return Refused(FileRefusal::nameChanged, path);
}

FileError NotRegular(const std::string& path) {
    FileError error = MakeError(FileCause::genericException, 0, path, false);
    error.notRegular = true;
    return error;
}

// Takes our lock on the whole of the open file `h`: shared for a reader,
// exclusive for a writer, never waiting. Only a lock held elsewhere makes a
// file "in use"; any other failure gives the system's words.
FileError LockWhole(CHandle& h, bool exclusive, const std::string& path) {
    OVERLAPPED whole = WholeFile();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!::LockFileEx(h.Get(), flags, 0, kWholeLow, kWholeHigh, &whole)) {
        const DWORD err = ::GetLastError();
        return err == ERROR_LOCK_VIOLATION ? Locked(path) : SystemError(err, path, true);
    }
    h.SetLocked();
    return {};
}

bool IsDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameInode(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// What `sys` leads to now, seen without access rights, so that neither a
// share mode nor a lock is in the way; a link at the name
// itself is followed only with `follow`.
bool InfoByName(const std::wstring& sys, bool follow, BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    CHandle h(::CreateFileW(sys.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr));
    return h.Valid() && ::GetFileInformationByHandle(h.Get(), &info);
}

// Whether the name still leads to the file `opened` describes. A lock
// holds a file, not its name: a link or a folder on the way may have been
// swapped since the open.
bool NameLeadsTo(const std::wstring& sys, bool follow, const BY_HANDLE_FILE_INFORMATION& opened) {
    BY_HANDLE_FILE_INFORMATION now{};
    return InfoByName(sys, follow, now) && SameInode(now, opened);
}

// A symbolic link, junction or mount point: a reparse point that names
// another file rather than holding data of its own.
bool IsNameSurrogate(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

// How an open takes our lock.
enum class Lock { shared, exclusive };

// How a name is opened: for what, shared how with other programs, under
// which of our locks, and whether a link at the name is followed.
struct OpenRule {
    DWORD access;
    DWORD share;
    Lock lock;
    bool followLinks;
};

// Opens the existing disk file `sys` (the system's name of `path`) and
// takes our lock on it; a device or a folder is refused by its name or its
// attributes before any open that could touch it. `info` describes the file
// as the lock found it. Where links are not followed, a link at the name is
// opened itself (and not locked) and `link` says so; the caller decides
// what that means.
FileError OpenDiskFile(const std::string& path, const std::wstring& sys, const OpenRule& rule,
                       CHandle& out, BY_HANDLE_FILE_INFORMATION& info, bool& link) {
    link = false;
    const DWORD attrs = ::GetFileAttributesW(sys.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return NotRegular(path);
    // Windows refuses to write a read-only file to everyone; Wine run as root
    // would let it through, so say it here for both.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        (rule.access & GENERIC_WRITE))
        return SystemError(ERROR_ACCESS_DENIED, path);
    const DWORD flags = rule.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    CHandle h(::CreateFileW(sys.c_str(), rule.access, rule.share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    if (!h.Valid())
        return SystemError(::GetLastError(), path);
    if (!IsDiskFile(h.Get(), info))
        return NotRegular(path);
    link = !rule.followLinks && IsNameSurrogate(h.Get(), info);
    if (!link) {
        if (FileError error = LockWhole(h, rule.lock == Lock::exclusive, path))
            return error;
        // Length and links as they are under the lock, not before it.
        if (!::GetFileInformationByHandle(h.Get(), &info))
            return SystemError(::GetLastError(), path, true);
    }
    out.Reset(h.Release());
    if (!link)
        out.SetLocked();
    return {};
}

// Opens `path` by OpenDiskFile, following links, and checks once it holds
// the file that the name still leads to it: the lock holds a file, not its
// name, and a link or a folder on the way may have been swapped since the
// open. Then the open starts again on what the name leads to now.
FileError OpenLocked(const std::string& path, const OpenRule& rule, CHandle& h,
                     BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring sys;
    bool device = false;
    if (FileError error = SystemName(path, sys, device))
        return error;
    if (device)
        return NotRegular(path);
    for (int tries = 0;; ++tries) {
        bool link = false;
        if (FileError error = OpenDiskFile(path, sys, rule, h, info, link))
            return error;
        if (const int fault = FaultAt("opened", h.Get()))
            return SystemError(static_cast<DWORD>(fault), path, true);
        if (NameLeadsTo(sys, rule.followLinks, info))
            return {};
        h.Reset();
        if (tries == SAVE_ROUNDS)
            return NameChanged(path);
    }
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// A positioned call's offset.
FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = SizeOf(info);
    // 100 ns ticks since 1601.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    stamp.mtimeNs = static_cast<std::int64_t>(ticks) * 100;
    return stamp;
}

OVERLAPPED At(std::uint64_t pos) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return at;
}

// One call moves at most 1 GiB.
DWORD Chunk(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
}

// Reads up to `count` bytes at `offset`, more than one call only when the
// system delivers less; `done` receives the count, fewer only at the end of
// the file. 0 or the system error of the failure.
DWORD ReadFully(HANDLE h, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& done) {
    auto* out = static_cast<unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        OVERLAPPED at = At(offset + done);
        DWORD got = 0;
        if (!::ReadFile(h, out + done, Chunk(count - done), &got, &at)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            return err;
        }
        if (got == 0)
            break;
        done += got;
    }
    return 0;
}

// Writes all of `size` bytes at `offset`; `err` is 0 for a short write.
// `stored` receives how many bytes the calls reported stored, those of a
// call that then failed included: the file may have changed that far.
bool WriteFully(HANDLE h, std::uint64_t offset, const void* data, std::size_t size, DWORD& err,
                std::size_t* stored = nullptr) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t scratch = 0;
    std::size_t& done = stored ? *stored : scratch;
    done = 0;
    err = 0;
    while (done < size) {
        OVERLAPPED at = At(offset + done);
        DWORD written = 0;
        const BOOL ok = ::WriteFile(h, in + done, Chunk(size - done), &written, &at);
        done += std::min<std::size_t>(written, size - done);
        if (!ok) {
            err = ::GetLastError();
            return false;
        }
        if (written == 0)
            return false;
    }
    return true;
}

// A rewrite in place that failed after it had changed bytes: the file holds
// part of the new content and part of the old, which "disk full" (nothing
// changed) must not hide; the system's code stays for its words.
FileError PartlyWritten(const std::string& path, DWORD err) {
    FileError error = MakeError(FileCause::genericException, err, path, true);
    error.partlyWritten = true;
    return error;
}

// A write into an existing file that failed (`err`, 0 for a short write)
// after `stored` bytes.
FileError WriteFailed(const std::string& path, DWORD err, std::size_t stored) {
    if (stored > 0)
        return PartlyWritten(path, err);
    return err ? SystemError(err, path, true) : MakeError(FileCause::diskFull, 0, path, true);
}

const wchar_t kTempPrefix[] = L".quorvel-save-";
const std::size_t kTempPrefixLength = sizeof(kTempPrefix) / sizeof(wchar_t) - 1;
const std::size_t kTempRandomLength = 6;
const wchar_t kTempAlphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsTemporaryName(const wchar_t* name) {
    const std::wstring n(name);
    if (n.size() != kTempPrefixLength + kTempRandomLength || !StartsWith(n, kTempPrefix))
        return false;
    return n.find_first_not_of(kTempAlphabet, kTempPrefixLength) == std::wstring::npos;
}

// Marks a file opened with DELETE access for deletion when its handle
// closes: the file removed is the one opened, whatever its name is by then.
bool DeleteByHandle(HANDLE h) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// Gives the open file `h` the name `to`, never taking the name from another
// file.
bool RenameByHandle(HANDLE h, const std::wstring& to) {
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(to.begin(), to.end(), rename->FileName);
    return ::SetFileInformationByHandle(h, FileRenameInfo, rename,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

// Removes temporary files that interrupted saves left in `dir`: our exact
// name pattern, a regular file with no other name, as long as a save
// writes (`saveSize`, or 0 for one killed before its write) and open
// nowhere (a save still running holds its file, so the exclusive open
// fails for it). Decided and deleted through one handle; nothing else goes.
void RemoveStaleTemporaries(const std::wstring& dir, std::uint64_t saveSize) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = dir + L"\\" + kTempPrefix + L"*";
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !IsTemporaryName(found.cFileName))
            continue;
        const std::wstring stale = dir + L"\\" + found.cFileName;
        CHandle h(::CreateFileW(stale.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!h.Valid() || !IsDiskFile(h.Get(), info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1)
            continue;
        const std::uint64_t length = SizeOf(info);
        if (length == 0 || length == saveSize)
            DeleteByHandle(h.Get());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

// Whether the folder refused a new file: then the file itself may still be
// written where it is. Any other failure is the save's.
bool FolderRefused(DWORD err) {
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_PATH_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// `dir`\\`prefix` followed by our random suffix.
std::wstring RandomName(const std::wstring& dir, const wchar_t* prefix) {
    static unsigned counter = 0;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                         (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ++counter;
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const std::size_t alphabet = sizeof(kTempAlphabet) / sizeof(wchar_t) - 1;
    std::wstring name = dir + L"\\" + prefix;
    std::uint64_t bits = seed >> 16;
    for (std::size_t i = 0; i < kTempRandomLength; ++i, bits /= alphabet)
        name += kTempAlphabet[bits % alphabet];
    return name;
}

// A hidden temporary file of our own in a folder, opened sharing nothing,
// so that no cleanup takes it for a killed save's while it is open. Until
// it has the name it was made for, every way out removes it, through its
// handle.
class HiddenTemporary {
public:
    explicit HiddenTemporary(const std::wstring& dir) : m_dir(dir) {}
    ~HiddenTemporary() {
        if (!m_named && m_h.Valid())
            DeleteByHandle(m_h.Get());
    }
    HiddenTemporary(const HiddenTemporary&) = delete;
    HiddenTemporary& operator=(const HiddenTemporary&) = delete;

    // 0 or the system error of the failure.
    DWORD Create() {
        for (int tries = 0; tries < 100; ++tries) {
            m_h.Reset(::CreateFileW(RandomName(m_dir, kTempPrefix).c_str(),
                                    GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
            if (m_h.Valid())
                return 0;
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
                return err;
        }
        return ERROR_FILE_EXISTS;
    }

    // Gives the file the name `name`, which must not exist: a file that
    // another program made there meanwhile is never replaced. 0 or the
    // system error.
    DWORD LinkAs(const std::wstring& name) {
        if (!RenameByHandle(m_h.Get(), name))
            return ::GetLastError();
        m_named = true;
        return 0;
    }

    // Closes the file once it has its name; false when the close failed.
    bool Close() { return m_h.Close(); }

    HANDLE Get() const { return m_h.Get(); }

private:
    std::wstring m_dir;
    CHandle m_h;
    bool m_named = false;
};

// The attributes a replacement carries over from the file it replaces.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// While a replacement takes its name, the old file steps aside under this
// prefix. Never removed by a cleanup: after a crash at that moment it is the
// only copy of the user's file.
const wchar_t kOldPrefix[] = L".quorvel-old-";

// The access rules (DACL) of an open file, with whether they are shut off
// from the folder's; the descriptor is the caller's to free.
struct AccessRules {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    bool isProtected = false;
    ~AccessRules() { ::LocalFree(sd); }
    bool Read(HANDLE h) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS ||
            !::GetSecurityDescriptorControl(sd, &control, &revision))
            return false;
        isProtected = (control & SE_DACL_PROTECTED) != 0;
        return true;
    }
    bool operator==(const AccessRules& other) const {
        if (isProtected != other.isProtected || !dacl != !other.dacl)
            return false;
        return !dacl || (dacl->AclSize == other.dacl->AclSize &&
                         std::memcmp(dacl, other.dacl, dacl->AclSize) == 0);
    }
};

// Gives the new file `to` the access rules (DACL) of the old one `from`,
// inherited or its own as they were, so a replacement never widens who may
// read it; rules that already agree are left alone. False when the new file
// does not end with exactly the old rules (the system turned them into
// something else, as Wine does through its Unix modes): then the old file is
// better rewritten in place.
bool CopyAccessRules(HANDLE from, HANDLE to) {
    AccessRules old, made;
    if (!old.Read(from) || !made.Read(to))
        return false;
    if (old == made)
        return true;
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (old.isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, old.dacl, nullptr) !=
        ERROR_SUCCESS)
        return false;
    AccessRules now;
    return now.Read(to) && now == old;
}

// A link the user named is resolved once, here, to the file it leads to;
// from then on a link at that name is never followed. A name that is no
// link, or leads nowhere yet, stays as it is.
FileError ResolveLinks(const std::string& path, const std::wstring& named, std::wstring& target) {
    target = named;
    BY_HANDLE_FILE_INFORMATION info{};
    CHandle at(::CreateFileW(named.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!at.Valid() || !::GetFileInformationByHandle(at.Get(), &info) ||
        !IsNameSurrogate(at.Get(), info))
        return {};
    // A link that leads nowhere is not replaced by a file: the save fails.
    CHandle end(::CreateFileW(named.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!end.Valid())
        return SystemError(::GetLastError(), path);
    std::wstring final(32768, L'\0');
    const DWORD n =
        ::GetFinalPathNameByHandleW(end.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
    if (n == 0 || n >= final.size())
        return SystemError(n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE, path);
    final.resize(n);
    target = final;
    return {};
}

// Makes sure that rewriting the first `size` bytes of the held file needs
// no new space on the disk, so that a full disk or quota fails the save
// before its first byte. A file whose clusters are all allocated (neither
// sparse with holes nor compressed) has them already. The holes of a sparse
// file are filled by making it an ordinary file, which keeps every byte and
// fails as a whole when the disk has no room; a compressed file may need
// more clusters for other bytes, and no call reserves them. The allocation
// is asked again after any change rather than trusted.
FileError ReserveClusters(HANDLE h, const std::string& path, std::size_t size) {
    DWORD unknown = 0; // the error of a question the file system did not answer
    const auto allocated = [&](bool& compressed) {
        FILE_STANDARD_INFO standard{};
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
            !::GetFileInformationByHandle(h, &info)) {
            unknown = ::GetLastError();
            return false;
        }
        compressed = (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
        return !compressed && !(info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) &&
               standard.AllocationSize.QuadPart >= static_cast<LONGLONG>(size);
    };
    bool compressed = false;
    if (allocated(compressed))
        return {};
    if (unknown != 0)
        return SystemError(unknown, path, true);
    if (!compressed) {
        FILE_SET_SPARSE_BUFFER plain{};
        plain.SetSparse = FALSE;
        DWORD returned = 0;
        if (!::DeviceIoControl(h, FSCTL_SET_SPARSE, &plain, sizeof plain, nullptr, 0, &returned,
                               nullptr)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)
                return SystemError(err, path, true);
        } else if (allocated(compressed)) {
            return {};
        } else if (unknown != 0) {
            return SystemError(unknown, path, true);
        }
    }
    FileError error =
        Refused(compressed ? FileRefusal::compressedInPlace : FileRefusal::sparseInPlace, path);
    error.afterOpen = true;
    return error;
}

} // namespace

std::string SystemErrorText(int systemCode) {
    wchar_t* buffer = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD code = static_cast<DWORD>(systemCode);
    DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0) // no English text installed: the system's own language
        n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                             nullptr);
    if (n == 0)
        return "Error " + std::to_string(systemCode);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        --n;
    std::string text = Narrow(buffer, n);
    ::LocalFree(buffer);
    return text;
}

std::string AbsolutePath(const std::string& path) {
    std::wstring wide, full;
    if (path.empty() || !Widen(path, wide) || !FullPath(wide, full))
        return path;
    return Narrow(full.data(), full.size());
}

CFile::CFile() : m_handle(FromHandle(INVALID_HANDLE_VALUE)) {}

// A CFile that is open holds our lock on the whole file.
CFile::~CFile() {
    if (IsOpen()) {
        UnlockWhole(AsHandle(m_handle));
        ::CloseHandle(AsHandle(m_handle));
    }
}

bool CFile::IsOpen() const {
    return AsHandle(m_handle) != INVALID_HANDLE_VALUE;
}

FileError CFile::Open(const std::string& path, Mode mode) {
    const OpenRule rule =
        mode == Mode::read ? OpenRule{GENERIC_READ, kShareAll, Lock::shared, /*followLinks=*/true}
                           : OpenRule{GENERIC_READ | GENERIC_WRITE, kShareAll, Lock::exclusive,
                                      /*followLinks=*/true};
    CHandle h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError error = OpenLocked(path, rule, h, info))
        return error;
    if (IsOpen()) {
        UnlockWhole(AsHandle(m_handle));
        ::CloseHandle(AsHandle(m_handle));
    }
    m_handle = FromHandle(h.Release());
    m_nLength = SizeOf(info);
    m_nDevice = info.dwVolumeSerialNumber;
    m_strPath = path;
    return {};
}

FileError CFile::Stat(FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(AsHandle(m_handle), &info))
        return Fail(static_cast<int>(::GetLastError()));
    stamp = StampOf(info);
    m_nLength = stamp.size;
    return {};
}

FileError CFile::Fail(int systemCode) const {
    return SystemError(static_cast<DWORD>(systemCode), m_strPath, true);
}

FileError CFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) {
    if (const DWORD err = ReadFully(AsHandle(m_handle), offset, buffer, count, done))
        return Fail(static_cast<int>(err));
    return {};
}

FileError CFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    const HANDLE h = AsHandle(m_handle);
    if (const int fault = FaultAt("write-at", h))
        return Fail(fault);
    // The length on the handle right before the write: a file no longer as
    // long as the open found (and the caller checked) is not written, and
    // nothing is written past its end.
    LARGE_INTEGER now{};
    if (!::GetFileSizeEx(h, &now))
        return Fail(static_cast<int>(::GetLastError()));
    const auto length = static_cast<std::uint64_t>(now.QuadPart);
    if (length != m_nLength) {
        m_nLength = length;
        return Fail(ERROR_FILE_INVALID);
    }
    if (offset > length || count > length - offset)
        return Fail(ERROR_HANDLE_EOF);
    DWORD err = 0;
    std::size_t stored = 0;
    if (!WriteFully(h, offset, buffer, count, err, &stored))
        return WriteFailed(m_strPath, err, stored);
    return {};
}

FileError CFile::Sync() {
    if (!::FlushFileBuffers(AsHandle(m_handle)))
        return Fail(static_cast<int>(::GetLastError()));
    return {};
}

FileError CFile::CheckName() const {
    BY_HANDLE_FILE_INFORMATION held{};
    if (!::GetFileInformationByHandle(AsHandle(m_handle), &held))
        return Fail(static_cast<int>(::GetLastError()));
    std::wstring sys;
    if (SystemPath(m_strPath, sys) && NameLeadsTo(sys, true, held))
        return {};
    FileError error = Refused(FileRefusal::movedWhilePatching, m_strPath);
    error.afterOpen = true;
    return error;
}

FileError CFile::Close() {
    if (!IsOpen())
        return {};
    HANDLE h = AsHandle(m_handle);
    m_handle = FromHandle(INVALID_HANDLE_VALUE);
    UnlockWhole(h);
    if (!::CloseHandle(h))
        return Fail(static_cast<int>(::GetLastError()));
    return {};
}

// Windows has no flush of a whole volume for an ordinary user, so each file
// is flushed on its own as it joins.
CSyncGroup::~CSyncGroup() {
    for (const Member& member : m_members)
        ::CloseHandle(AsHandle(member.handle));
}

// No folder held here: the batch's open is the file's own.
FileError CSyncGroup::Open(CFile& file, const std::string& path, CFile::Mode mode) {
    return file.Open(path, mode);
}

// No file-size limit to ask here: the batch's write is the file's own.
FileError CSyncGroup::WriteAt(CFile& file, std::uint64_t offset, const void* buffer,
                              std::size_t count) {
    return file.WriteAt(offset, buffer, count);
}

// Each file is kept open (a second handle of the same file, which does not
// hold our lock once the file is closed) until the commit, which flushes
// each volume once where this process may open the volume, and each file
// otherwise: only an administrator may flush a whole volume.
FileError CSyncGroup::Add(CFile& file) {
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, AsHandle(file.m_handle), self, &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return file.Sync();
    m_members.push_back({file.m_nDevice, FromHandle(copy), file.GetFilePath()});
    return {};
}

namespace {

// The volume a file lives on, opened to be flushed whole; null where this
// process may not (an ordinary user) or the volume has no such name.
HANDLE OpenVolumeOf(const std::string& path) {
    std::wstring sys;
    if (!SystemPath(path, sys))
        return nullptr;
    wchar_t mount[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(sys.c_str(), mount, MAX_PATH))
        return nullptr;
    wchar_t volume[64] = {};
    if (!::GetVolumeNameForVolumeMountPointW(mount, volume, 64))
        return nullptr;
    std::wstring name = volume;
    if (!name.empty() && name.back() == L'\\')
        name.pop_back(); // the volume itself, not its root folder
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

} // namespace

FileError CSyncGroup::Commit() {
    FileError first;
    std::vector<std::uint64_t> flushed; // volumes flushed whole
    std::vector<std::uint64_t> refused; // volumes this process may not flush whole
    for (const Member& member : m_members) {
        const HANDLE h = AsHandle(member.handle);
        const auto has = [&member](const std::vector<std::uint64_t>& list) {
            return std::find(list.begin(), list.end(), member.device) != list.end();
        };
        if (!has(flushed) && !has(refused)) {
            if (const HANDLE volume = OpenVolumeOf(member.path)) {
                const bool ok = ::FlushFileBuffers(volume) != 0;
                const DWORD err = ok ? 0 : ::GetLastError();
                ::CloseHandle(volume);
                if (ok) {
                    flushed.push_back(member.device);
                } else {
                    refused.push_back(member.device);
                    if (!first)
                        first = SystemError(err, member.path, true);
                }
            } else {
                refused.push_back(member.device);
            }
        }
        if (!has(flushed) && !::FlushFileBuffers(h) && !first)
            first = SystemError(::GetLastError(), member.path, true);
        ::CloseHandle(h);
    }
    m_members.clear();
    return first;
}

// Windows has no file-size limit of a process, nor signals that a save must
// hold back.
FileError CheckSizeLimit(const std::string&, std::uint64_t) {
    return {};
}

struct InterruptHold::State {};
InterruptHold::InterruptHold() = default;
InterruptHold::~InterruptHold() = default;

struct SaveTarget::Impl {
    std::string path;  // as the caller gave it, for reports
    std::wstring name; // the system's name, a link the user named resolved
    std::wstring dir;
    CHandle old;
    BY_HANDLE_FILE_INFORMATION oldInfo{};
    bool mayMove = true; // the old file may be renamed, and so replaced
};

SaveTarget::SaveTarget() : m_impl(std::make_unique<Impl>()) {}
SaveTarget::~SaveTarget() = default;

FileError SaveTarget::Resolve(const std::string& path) {
    Impl& t = *m_impl;
    t.path = path;
    std::wstring named;
    bool device = false;
    if (FileError error = SystemName(path, named, device))
        return error;
    if (device)
        return NotRegular(path);
    if (FileError error = ResolveLinks(path, named, t.name))
        return error;
    t.dir = ParentDirectory(t.name);
    return {};
}

// Holds the old file as a writer would while the save decides how to
// replace it: that refuses a read-only file, one that our readers or writers
// hold and one that another program opened without sharing it, and keeps
// anyone from renaming or deleting it meanwhile. A link at the name is not
// followed.
FileError SaveTarget::Hold(bool& again) {
    Impl& t = *m_impl;
    again = false;
    t.mayMove = true;
    bool link = false;
    OpenRule rule{GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE, kShareReplaced,
                  Lock::exclusive, /*followLinks=*/false};
    FileError error = OpenDiskFile(t.path, t.name, rule, t.old, t.oldInfo, link);
    if (error && error.cause == FileCause::accessDenied && !error.notRegular) {
        // Allowed to write the file but not to move it: in place only.
        t.mayMove = false;
        rule.access &= ~static_cast<DWORD>(DELETE);
        error = OpenDiskFile(t.path, t.name, rule, t.old, t.oldInfo, link);
    }
    if (error)
        return error.cause == FileCause::fileNotFound ? FileError{} : error;
    if (!link) {
        if (const int fault = FaultAt("opened", t.old.Get()))
            return SystemError(static_cast<DWORD>(fault), t.path, true);
    }
    // A link put at the name since it was resolved is not followed, and a
    // folder on the way may have been swapped since the open.
    if (link || !NameLeadsToOld()) {
        t.old.Reset();
        again = true;
        return NameChanged(t.path);
    }
    return {};
}

void SaveTarget::Release() {
    m_impl->old.Reset();
}

const std::string& SaveTarget::Path() const {
    return m_impl->path;
}

bool SaveTarget::Exists() const {
    return m_impl->old.Valid();
}

FileError SaveTarget::Restat() {
    if (!::GetFileInformationByHandle(m_impl->old.Get(), &m_impl->oldInfo))
        return SystemError(::GetLastError(), m_impl->path, true);
    return {};
}

OldFile SaveTarget::Old() const {
    // Read through the handle held: the exclusive lock refuses any other.
    const HANDLE held = m_impl->old.Get();
    const std::string name = m_impl->path;
    const OldFileReader read = [held, name](std::uint64_t offset, void* buffer, std::size_t count,
                                            std::size_t& done) {
        if (const DWORD err = ReadFully(held, offset, buffer, count, done))
            return SystemError(err, name, true);
        return FileError{};
    };
    return OldFile(StampOf(m_impl->oldInfo), read);
}

bool SaveTarget::OnlyInPlace() const {
    return m_impl->oldInfo.nNumberOfLinks > 1 || !m_impl->mayMove;
}

std::uint64_t SaveTarget::OldLength() const {
    return SizeOf(m_impl->oldInfo);
}

bool SaveTarget::UnchangedSinceCheck(bool) const {
    // A rename through the handle keeps the write time; a write moves it.
    BY_HANDLE_FILE_INFORMATION now{};
    const BY_HANDLE_FILE_INFORMATION& then = m_impl->oldInfo;
    return ::GetFileInformationByHandle(m_impl->old.Get(), &now) &&
           now.nFileSizeHigh == then.nFileSizeHigh && now.nFileSizeLow == then.nFileSizeLow &&
           now.ftLastWriteTime.dwLowDateTime == then.ftLastWriteTime.dwLowDateTime &&
           now.ftLastWriteTime.dwHighDateTime == then.ftLastWriteTime.dwHighDateTime;
}

bool SaveTarget::NameLeadsToOld() const {
    return NameLeadsTo(m_impl->name, false, m_impl->oldInfo);
}

void SaveTarget::RemoveStaleTemporaries(std::uint64_t saveSize) {
    ::RemoveStaleTemporaries(m_impl->dir, saveSize);
}

FileError SaveTarget::ReserveSpace(std::size_t size) {
    return ReserveClusters(m_impl->old.Get(), m_impl->path, size);
}

FileError SaveTarget::RewriteOld(const void* data, std::size_t size) {
    const HANDLE h = m_impl->old.Get();
    if (const int fault = FaultAt("write", h))
        return SystemError(static_cast<DWORD>(fault), m_impl->path, true);
    DWORD err = 0;
    std::size_t stored = 0;
    if (!WriteFully(h, 0, data, size, err, &stored))
        return WriteFailed(m_impl->path, err, stored);
    return {};
}

FileError SaveTarget::FlushOld() {
    const HANDLE h = m_impl->old.Get();
    DWORD flushed = static_cast<DWORD>(FaultAt("flush", h));
    if (flushed == 0 && !::FlushFileBuffers(h))
        flushed = ::GetLastError();
    return flushed ? SystemError(flushed, m_impl->path, true) : FileError{};
}

void SaveTarget::StampWritten(FileStamp& stamp) const {
    if (m_impl->old.Valid()) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(m_impl->old.Get(), &info))
            stamp = StampOf(info);
        return;
    }
    CFile file;
    if (!file.Open(m_impl->path, CFile::Mode::read))
        file.Stat(stamp);
}

struct TemporaryFile::Impl {
    explicit Impl(SaveTarget& t) : target(t.impl()), file(t.impl().dir) {}
    SaveTarget::Impl& target;
    HiddenTemporary file;
    bool movedAside = false; // the old file stepped aside
};

TemporaryFile::TemporaryFile(SaveTarget& target) : m_impl(std::make_unique<Impl>(target)) {}
TemporaryFile::~TemporaryFile() = default;

FileError TemporaryFile::Create(bool replacing, bool& refused) {
    DWORD err = static_cast<DWORD>(FaultAt("create-temp"));
    if (err == 0)
        err = m_impl->file.Create();
    if (err == 0)
        return {};
    // A folder that refuses new files: the old one may still be rewritten.
    refused = replacing && FolderRefused(err);
    return SystemError(err, m_impl->target.path);
}

bool TemporaryFile::TakeOwner() {
    // The owner of a new file is its maker's on Windows; who may read it
    // comes with the access rules.
    return true;
}

FileError TemporaryFile::Write(const void* data, std::size_t size) {
    const std::string& path = m_impl->target.path;
    const HANDLE temp = m_impl->file.Get();
    if (const int fault = FaultAt("write", temp))
        return SystemError(static_cast<DWORD>(fault), path, true);
    DWORD err = 0;
    if (!WriteFully(temp, 0, data, size, err))
        return err ? SystemError(err, path, true) : MakeError(FileCause::diskFull, 0, path, true);
    return {};
}

FileError TemporaryFile::TakeAttributes(bool replacing, bool& refused) {
    const SaveTarget::Impl& t = m_impl->target;
    const HANDLE temp = m_impl->file.Get();
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = replacing ? (t.oldInfo.dwFileAttributes & kKeptAttributes) : 0;
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(temp, FileBasicInfo, &basic, sizeof basic))
        return SystemError(::GetLastError(), t.path, true);
    // Who may read the old file may read the new one, nobody else.
    refused = replacing && !CopyAccessRules(t.old.Get(), temp);
    return {};
}

FileError TemporaryFile::Flush() {
    const HANDLE temp = m_impl->file.Get();
    DWORD err = static_cast<DWORD>(FaultAt("flush", temp));
    if (err == 0 && !::FlushFileBuffers(temp))
        err = ::GetLastError();
    return err ? SystemError(err, m_impl->target.path, true) : FileError{};
}

FileError TemporaryFile::TakeFreeName(bool& again) {
    const std::string& path = m_impl->target.path;
    if (const DWORD err = m_impl->file.LinkAs(m_impl->target.name)) {
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            again = true;
            // Nothing was put back: the name was free, and is not now.
            return NameChanged(path);
        }
        return SystemError(err, path, true);
    }
    if (!m_impl->file.Close())
        return SystemError(::GetLastError(), path, true);
    return {};
}

// The old file steps aside under a name of its own, moved through its
// handle; the new one takes the name once the old one was looked at.
FileError TemporaryFile::StepAside(bool& refused, bool& again) {
    SaveTarget::Impl& t = m_impl->target;
    DWORD err = static_cast<DWORD>(FaultAt("replace", t.old.Get()));
    // The last look at the name before the old file steps aside.
    if (err == 0 && !NameLeadsTo(t.name, false, t.oldInfo)) {
        again = true;
        return Refused(FileRefusal::replacedWhileSaving, t.path);
    }
    for (int tries = 0; err == 0 && !m_impl->movedAside && tries < 100; ++tries) {
        m_impl->movedAside = RenameByHandle(t.old.Get(), RandomName(t.dir, kOldPrefix));
        if (!m_impl->movedAside) {
            err = ::GetLastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
                err = 0;
        }
    }
    if (err == 0 && !m_impl->movedAside)
        err = ERROR_FILE_EXISTS;
    // Allowed to write the file but not to move it (no right to delete in
    // the folder, say): rewrite it where it is, through the same handle.
    refused = err == ERROR_ACCESS_DENIED;
    return err == 0 || refused ? FileError{} : SystemError(err, t.path, true);
}

bool TemporaryFile::OldCameOut() const {
    // Moved through its own handle: it is the file held.
    return m_impl->movedAside;
}

FileError TemporaryFile::PutBack() {
    SaveTarget::Impl& t = m_impl->target;
    if (!RenameByHandle(t.old.Get(), t.name))
        return SystemError(::GetLastError(), t.path, true);
    m_impl->movedAside = false;
    return {};
}

FileError TemporaryFile::TakeName(bool& refused) {
    SaveTarget::Impl& t = m_impl->target;
    if (const DWORD err = m_impl->file.LinkAs(t.name)) {
        // Back to its name. Should another file have taken the name in that
        // moment, the old one stays beside it, whole, under the set-aside
        // name.
        if (!RenameByHandle(t.old.Get(), t.name))
            return SystemError(err, t.path, true);
        m_impl->movedAside = false;
        // Allowed to write the file but not to give a new one its name:
        // rewrite it where it is, through the same handle.
        refused = err == ERROR_ACCESS_DENIED;
        return refused ? FileError{} : SystemError(err, t.path, true);
    }
    DeleteByHandle(t.old.Get());
    t.old.Reset();
    if (!m_impl->file.Close())
        return SystemError(::GetLastError(), t.path, true);
    return {};
}

// Windows has no file-size limit signal.
void IgnoreFileSizeSignal() {}

FileError QueryFile(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    std::wstring sys;
    bool device = false;
    if (FileError error = SystemName(path, sys, device))
        return error;
    if (device) {
        info.exists = true;
        return {};
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(sys.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return {};
        return SystemError(err, path);
    }
    info.exists = true;
    info.regular = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return {};
}

bool IsSameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* names[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        std::wstring sys;
        bool device = false;
        if (SystemName(*names[i], sys, device) || device)
            return false;
        // No access rights asked: this neither waits for nor disturbs a lock.
        CHandle h(::CreateFileW(sys.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.Valid() || !::GetFileInformationByHandle(h.Get(), &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}
