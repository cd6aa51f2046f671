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

int Step(const char* step, HANDLE h = nullptr) {
    return g_pfnFileStep ? g_pfnFileStep(step, h) : 0;
}

// How often an open starts again because the name was found to lead to
// another file than the one just opened, before it gives up.
const int kReopenTries = 8;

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

FileCause OpenCause(DWORD err) {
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
    FileCause cause = OpenCause(code);
    // A file or folder gone after the open is not a bad name the user typed.
    if (afterOpen && (cause == FileCause::fileNotFound || cause == FileCause::badPath))
        cause = FileCause::genericException;
    return MakeError(cause, code, path, afterOpen);
}

FileError BadPath(const std::string& path) {
    return MakeError(FileCause::badPath, ERROR_INVALID_NAME, path, false);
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
    std::wstring wide, sys;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide))
        return NotRegular(path);
    if (!SystemPath(path, sys))
        return BadPath(path);
    for (int tries = 0;; ++tries) {
        bool link = false;
        if (FileError error = OpenDiskFile(path, sys, rule, h, info, link))
            return error;
        if (const int fault = Step("opened", h.Get()))
            return SystemError(static_cast<DWORD>(fault), path, true);
        if (NameLeadsTo(sys, rule.followLinks, info))
            return {};
        h.Reset();
        if (tries == kReopenTries)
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
class TemporaryFile {
public:
    explicit TemporaryFile(const std::wstring& dir) : m_dir(dir) {}
    ~TemporaryFile() {
        if (!m_named && m_h.Valid())
            DeleteByHandle(m_h.Get());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0 or the system error of the failure.
    DWORD Create() {
        if (const int fault = Step("create-temp"))
            return static_cast<DWORD>(fault);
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

// What a save replaces: the name (any link the user named resolved), its
// folder, and the old file, held and locked (none when the name is free).
// Every decision about the old file comes from the handle it is written or
// moved through.
struct SaveTarget {
    std::string path; // as the caller gave it, for reports
    std::wstring name;
    std::wstring dir;
    CHandle old;
    BY_HANDLE_FILE_INFORMATION oldInfo{};
    bool mayMove = true; // the old file may be renamed, and so replaced

    bool Exists() const { return old.Valid(); }
};

// Holds the old file at the target's name as a writer would while the save
// decides how to replace it: that refuses a read-only file, one that our
// readers or writers hold and one that another program opened without
// sharing it, and keeps anyone from renaming or deleting it meanwhile. A
// link at the name is not followed. `swapped` says that the name led
// elsewhere by the time the file was held, and nothing is held.
FileError OpenTarget(SaveTarget& target, bool& swapped) {
    const std::string& path = target.path;
    target.dir = ParentDirectory(target.name);
    bool link = false;
    OpenRule rule{GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE, kShareReplaced,
                  Lock::exclusive, /*followLinks=*/false};
    FileError error = OpenDiskFile(path, target.name, rule, target.old, target.oldInfo, link);
    if (error && error.cause == FileCause::accessDenied && !error.notRegular) {
        // Allowed to write the file but not to move it: in place only.
        target.mayMove = false;
        rule.access &= ~static_cast<DWORD>(DELETE);
        error = OpenDiskFile(path, target.name, rule, target.old, target.oldInfo, link);
    }
    if (error)
        return error.cause == FileCause::fileNotFound ? FileError{} : error;
    // A link put at the name since it was resolved is not followed.
    if (link) {
        target.old.Reset();
        swapped = true;
        return {};
    }
    if (const int fault = Step("opened", target.old.Get()))
        return SystemError(static_cast<DWORD>(fault), path, true);
    if (!NameLeadsTo(target.name, false, target.oldInfo)) {
        target.old.Reset();
        swapped = true;
    }
    return {};
}

// What a rename would lose, or cannot do: the file's other names, or a
// file that may not be moved.
bool OnlyInPlace(const SaveTarget& target) {
    return target.oldInfo.nNumberOfLinks > 1 || !target.mayMove;
}

// Whether the held old file is as it was when the check looked at it: the
// old file is shared for writing, and a program may write into it without
// asking for our lock.
bool UnchangedSince(const SaveTarget& target) {
    BY_HANDLE_FILE_INFORMATION now{};
    const BY_HANDLE_FILE_INFORMATION& then = target.oldInfo;
    return ::GetFileInformationByHandle(target.old.Get(), &now) &&
           now.nFileSizeHigh == then.nFileSizeHigh && now.nFileSizeLow == then.nFileSizeLow &&
           now.ftLastWriteTime.dwLowDateTime == then.ftLastWriteTime.dwLowDateTime &&
           now.ftLastWriteTime.dwHighDateTime == then.ftLastWriteTime.dwHighDateTime;
}

// Writes the new content into the temporary file with the attributes it is
// to have: the old file's, or plain ones for a new file.
FileError WriteTemporary(const SaveTarget& target, HANDLE temp, const void* data,
                         std::size_t size) {
    const std::string& path = target.path;
    if (const int fault = Step("write", temp))
        return SystemError(static_cast<DWORD>(fault), path, true);
    DWORD err = 0;
    if (!WriteFully(temp, 0, data, size, err))
        return err ? SystemError(err, path, true) : MakeError(FileCause::diskFull, 0, path, true);
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        target.Exists() ? (target.oldInfo.dwFileAttributes & kKeptAttributes) : 0;
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(temp, FileBasicInfo, &basic, sizeof basic))
        return SystemError(::GetLastError(), path, true);
    return {};
}

// Puts the temporary file's content on the disk before it gets the name.
FileError SyncTemporary(const SaveTarget& target, HANDLE temp) {
    if (const int fault = Step("flush", temp))
        return SystemError(static_cast<DWORD>(fault), target.path, true);
    if (!::FlushFileBuffers(temp))
        return SystemError(::GetLastError(), target.path, true);
    return {};
}

// A new file where there was none, complete and flushed before it gets the
// name; a file another program made there meanwhile is never replaced: the
// save starts again over it (`swapped`).
FileError CreateNew(const SaveTarget& target, const void* data, std::size_t size, bool& swapped) {
    const std::string& path = target.path;
    TemporaryFile temp(target.dir);
    if (const DWORD err = temp.Create())
        return SystemError(err, path);
    if (FileError error = WriteTemporary(target, temp.Get(), data, size))
        return error;
    if (FileError error = SyncTemporary(target, temp.Get()))
        return error;
    if (const DWORD err = temp.LinkAs(target.name)) {
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            swapped = true;
            return {};
        }
        return SystemError(err, path, true);
    }
    if (!temp.Close())
        return SystemError(::GetLastError(), path, true);
    return {};
}

// Tries the atomic replace: a new file with the old one's attributes and
// access rules, complete and flushed; the old file steps aside under a name
// of its own, moved through its handle, and the new one takes the name only
// if it is free. Empty when no temporary file can be made, its access rules
// do not come out as the old one's, or the old file may not be moved: then
// the old file is to be rewritten in place. `swapped` says that the name
// led elsewhere right before the swap, and nothing was changed.
std::optional<FileError> ReplaceAtomically(SaveTarget& target, const void* data, std::size_t size,
                                           bool& swapped) {
    const std::string& path = target.path;
    TemporaryFile temp(target.dir);
    if (temp.Create() != 0)
        return std::nullopt;
    if (FileError error = WriteTemporary(target, temp.Get(), data, size))
        return error;
    // Who may read the old file may read the new one, nobody else.
    if (!CopyAccessRules(target.old.Get(), temp.Get()))
        return std::nullopt;
    if (FileError error = SyncTemporary(target, temp.Get()))
        return error;

    DWORD err = static_cast<DWORD>(Step("replace", target.old.Get()));
    // The last look at the name before the old file steps aside.
    if (err == 0 && !NameLeadsTo(target.name, false, target.oldInfo)) {
        swapped = true;
        return FileError{};
    }
    bool movedAside = false;
    for (int tries = 0; err == 0 && !movedAside && tries < 100; ++tries) {
        movedAside = RenameByHandle(target.old.Get(), RandomName(target.dir, kOldPrefix));
        if (!movedAside) {
            err = ::GetLastError();
            if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
                err = 0;
        }
    }
    if (err == 0 && !movedAside)
        err = ERROR_FILE_EXISTS;
    // Bytes that a program ignoring our lock wrote into the old file since
    // the check would go with it unseen: it goes back, and the save starts
    // again (asking its check again).
    if (err == 0 && !UnchangedSince(target)) {
        if (!RenameByHandle(target.old.Get(), target.name))
            return SystemError(::GetLastError(), path, true);
        swapped = true;
        return FileError{};
    }
    if (err == 0) {
        err = temp.LinkAs(target.name);
        if (err == 0) {
            DeleteByHandle(target.old.Get());
            target.old.Reset();
            if (!temp.Close())
                return SystemError(::GetLastError(), path, true);
            return FileError{};
        }
        // Back to its name. Should another file have taken the name in
        // that moment, the old one stays beside it, whole, under the
        // set-aside name.
        if (!RenameByHandle(target.old.Get(), target.name))
            return SystemError(err, path, true);
    }
    // Allowed to write the file but not to move it (no right to delete in
    // the folder, say): rewrite it where it is, through the same handle.
    if (err == ERROR_ACCESS_DENIED)
        return std::nullopt;
    return SystemError(err, path, true);
}

// Makes sure that rewriting the first `size` bytes of the held file needs
// no new space on the disk, so that a full disk or quota fails the save
// before its first byte. A file whose clusters are all allocated (neither
// sparse with holes nor compressed) has them already. The holes of a sparse
// file are filled by making it an ordinary file, which keeps every byte and
// fails as a whole when the disk has no room; a compressed file may need
// more clusters for other bytes, and no call reserves them. The allocation
// is asked again after any change rather than trusted.
FileError ReserveClusters(const SaveTarget& target, std::size_t size) {
    const HANDLE h = target.old.Get();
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
        return SystemError(unknown, target.path, true);
    if (!compressed) {
        FILE_SET_SPARSE_BUFFER plain{};
        plain.SetSparse = FALSE;
        DWORD returned = 0;
        if (!::DeviceIoControl(h, FSCTL_SET_SPARSE, &plain, sizeof plain, nullptr, 0, &returned,
                               nullptr)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)
                return SystemError(err, target.path, true);
        } else if (allocated(compressed)) {
            return {};
        } else if (unknown != 0) {
            return SystemError(unknown, target.path, true);
        }
    }
    FileError error = Refused(
        compressed ? FileRefusal::compressedInPlace : FileRefusal::sparseInPlace, target.path);
    error.afterOpen = true;
    return error;
}

// Rewrites the held old file with `data` where it is and flushes it: only
// when the new content has its length, and only after its clusters are
// known to be there, so that a full disk fails before the first byte
// changes.
FileError RewriteInPlace(const SaveTarget& target, const void* data, std::size_t size) {
    const std::string& path = target.path;
    const HANDLE h = target.old.Get();
    const std::uint64_t length = SizeOf(target.oldInfo);
    if (length != size) {
        FileError error = Refused(FileRefusal::tornInPlace, path, length, size);
        error.afterOpen = true;
        return error;
    }
    // Bytes another program wrote since the check would be overwritten
    // unseen: the save starts again and asks its check again.
    if (!UnchangedSince(target))
        return Refused(FileRefusal::writtenWhileSaving, path);
    if (FileError error = ReserveClusters(target, size))
        return error;
    DWORD err = 0;
    std::size_t stored = 0;
    if (!WriteFully(h, 0, data, size, err, &stored))
        return WriteFailed(path, err, stored);
    DWORD flushed = static_cast<DWORD>(Step("flush", h));
    if (flushed == 0 && !::FlushFileBuffers(h))
        flushed = ::GetLastError();
    if (flushed != 0) {
        FileError error = SystemError(flushed, path, true);
        error.writtenNotFlushed = true;
        return error;
    }
    return {};
}

// One attempt of ReplaceFile on `target`, whose path and name are set.
// `swapped` says that the name was found to lead elsewhere than the file
// held, and nothing was changed: the save starts again.
FileError ReplaceOnce(SaveTarget& target, const void* data, std::size_t size, ReplaceMethod* method,
                      const ReplaceCheck& check, bool& swapped) {
    swapped = false;
    if (FileError error = OpenTarget(target, swapped); error || swapped)
        return error;
    // The file as the check sees it: what the replace later insists on.
    if (target.Exists() && !::GetFileInformationByHandle(target.old.Get(), &target.oldInfo))
        return SystemError(::GetLastError(), target.path, true);
    if (target.Exists() && check) {
        // Read through the handle held: the exclusive lock refuses any other.
        const HANDLE held = target.old.Get();
        const std::string& name = target.path;
        const OldFileReader read = [held, &name](std::uint64_t offset, void* buffer,
                                                 std::size_t count, std::size_t& done) {
            auto* out = static_cast<unsigned char*>(buffer);
            done = 0;
            while (done < count) {
                OVERLAPPED at = At(offset + done);
                DWORD got = 0;
                if (!::ReadFile(held, out + done, Chunk(count - done), &got, &at)) {
                    const DWORD err = ::GetLastError();
                    if (err == ERROR_HANDLE_EOF)
                        break;
                    return SystemError(err, name, true);
                }
                if (got == 0)
                    break;
                done += got;
            }
            return FileError{};
        };
        FileError refusal = check(OldFile(StampOf(target.oldInfo), read));
        if (refusal) {
            if (refusal.path.empty())
                refusal.path = target.path;
            return refusal;
        }
    }
    RemoveStaleTemporaries(target.dir, size);

    if (!target.Exists()) {
        FileError error = CreateNew(target, data, size, swapped);
        if (!error && !swapped && method)
            *method = ReplaceMethod::created;
        return error;
    }
    if (!OnlyInPlace(target)) {
        if (std::optional<FileError> replaced = ReplaceAtomically(target, data, size, swapped)) {
            if (!*replaced && !swapped && method)
                *method = ReplaceMethod::atomic;
            return *replaced;
        }
    }
    if (method)
        *method = ReplaceMethod::inPlace;
    return RewriteInPlace(target, data, size);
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
    auto* out = static_cast<unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        OVERLAPPED at = At(offset + done);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(m_handle), out + done, Chunk(count - done), &got, &at)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            return Fail(static_cast<int>(err));
        }
        if (got == 0)
            break;
        done += got;
    }
    return {};
}

FileError CFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    const HANDLE h = AsHandle(m_handle);
    if (const int fault = Step("write-at", h))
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

FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method, const ReplaceCheck& check, FileStamp* written) {
    std::wstring wide, named, name;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide))
        return NotRegular(path);
    if (!SystemPath(path, named))
        return BadPath(path);
    if (FileError error = ResolveLinks(path, named, name))
        return error;
    for (int tries = 0;; ++tries) {
        SaveTarget target;
        target.path = path;
        target.name = name;
        bool swapped = false;
        FileError error = ReplaceOnce(target, data, size, method, check, swapped);
        if (error.refusal == FileRefusal::writtenWhileSaving)
            swapped = true;
        if (!swapped) {
            if (!error && written) {
                target.old.Reset();
                CFile file;
                if (!file.Open(path, CFile::Mode::read))
                    file.Stat(*written);
            }
            return error;
        }
        // Another program replaced the file under the name: start again on
        // the new one, or give up if it keeps doing so.
        if (tries == kReopenTries)
            return error ? error : NameChanged(path);
    }
}

// Windows has no file-size limit signal.
void IgnoreFileSizeSignal() {}

FileError QueryFile(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    std::wstring wide, sys;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide)) {
        info.exists = true;
        return {};
    }
    if (!SystemPath(path, sys))
        return BadPath(path);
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
        std::wstring wide, sys;
        if (!Widen(*names[i], wide) || IsDeviceName(wide) || !SystemPath(*names[i], sys))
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
