// File access on Windows: the share mode of CreateFileW does the locking
// (readers share, a writer excludes everyone), paths are UTF-8 turned into
// UTF-16 and, once absolute, into the \\?\ form so that long paths work.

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

#include <algorithm>
#include <cwctype>
#include <limits>

int (*g_pfnReplaceFault)(const char* step) = nullptr;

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
    HANDLE Release() {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
        m_h = h;
    }
    // Closes and tells whether the close succeeded.
    bool Close() { return m_h == INVALID_HANDLE_VALUE || ::CloseHandle(Release()) != 0; }

private:
    HANDLE m_h;
};

int Step(const char* step) {
    return g_pfnReplaceFault ? g_pfnReplaceFault(step) : 0;
}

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

// The DOS device names, which exist in every folder under any extension
// ("C:\x\nul.rdt" is the null device), and the device namespace \\.\ itself.
bool IsDeviceName(const std::wstring& path) {
    if (StartsWith(path, L"\\\\.\\") || StartsWith(path, L"//./") ||
        StartsWith(path, L"\\\\?\\GLOBALROOT"))
        return true;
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

std::wstring ParentOf(const std::wstring& path) {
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

FileError NotRegular(const std::string& path) {
    FileError error = MakeError(FileCause::genericException, 0, path, false);
    error.notRegular = true;
    return error;
}

bool IsDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens an existing disk file; a device or a folder is refused by its name
// or its attributes before any open that could touch it.
FileError OpenDiskFile(const std::string& path, DWORD access, DWORD share, CHandle& out,
                       std::wstring* systemPath = nullptr,
                       BY_HANDLE_FILE_INFORMATION* infoOut = nullptr) {
    std::wstring wide;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide))
        return NotRegular(path);
    std::wstring sys;
    if (!SystemPath(path, sys))
        return BadPath(path);
    const DWORD attrs = ::GetFileAttributesW(sys.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return NotRegular(path);
    // Windows refuses to write a read-only file to everyone; Wine run as root
    // would let it through, so say it here for both.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        (access & GENERIC_WRITE))
        return SystemError(ERROR_ACCESS_DENIED, path);
    CHandle h(::CreateFileW(sys.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid())
        return SystemError(::GetLastError(), path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsDiskFile(h.Get(), info))
        return NotRegular(path);
    out.Reset(h.Release());
    if (systemPath)
        *systemPath = sys;
    if (infoOut)
        *infoOut = info;
    return {};
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// A positioned call's offset.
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
bool WriteAll(HANDLE h, std::uint64_t offset, const void* data, std::size_t size, DWORD& err) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    err = 0;
    while (done < size) {
        OVERLAPPED at = At(offset + done);
        DWORD written = 0;
        if (!::WriteFile(h, in + done, Chunk(size - done), &written, &at)) {
            err = ::GetLastError();
            return false;
        }
        if (written == 0)
            return false;
        done += written;
    }
    return true;
}

const wchar_t kTempPrefix[] = L".quorvel-save-";
const std::size_t kTempPrefixLength = sizeof(kTempPrefix) / sizeof(wchar_t) - 1;
const std::size_t kTempRandomLength = 6;
const wchar_t kTempAlphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsOurTempName(const wchar_t* name) {
    const std::wstring n(name);
    if (n.size() != kTempPrefixLength + kTempRandomLength || !StartsWith(n, kTempPrefix))
        return false;
    return n.find_first_not_of(kTempAlphabet, kTempPrefixLength) == std::wstring::npos;
}

// Removes temporary files that interrupted saves left in `dir`. A save still
// running holds its file open, so the exclusive open below fails for it.
void RemoveStaleTemps(const std::wstring& dir) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = dir + L"\\" + kTempPrefix + L"*";
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsOurTempName(found.cFileName))
            continue;
        const std::wstring stale = dir + L"\\" + found.cFileName;
        HANDLE h = ::CreateFileW(stale.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

// Creates a new hidden temporary file of our own in `dir`.
bool CreateTemp(const std::wstring& dir, std::wstring& temp, CHandle& h, DWORD& err) {
    if (const int fault = Step("create-temp")) {
        err = static_cast<DWORD>(fault);
        return false;
    }
    static unsigned counter = 0;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                         (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
    const std::size_t alphabet = sizeof(kTempAlphabet) / sizeof(wchar_t) - 1;
    for (int tries = 0; tries < 100; ++tries) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull + ++counter;
        std::wstring name = kTempPrefix;
        std::uint64_t bits = seed >> 16;
        for (std::size_t i = 0; i < kTempRandomLength; ++i, bits /= alphabet)
            name += kTempAlphabet[bits % alphabet];
        temp = dir + L"\\" + name;
        h.Reset(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (h.Valid())
            return true;
        err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// Rewrites an open file with `data` where it is and flushes it.
FileError RewriteInPlace(HANDLE h, const std::string& path, const void* data, std::size_t size) {
    DWORD err = 0;
    if (!WriteAll(h, 0, data, size, err))
        return err ? SystemError(err, path, true) : MakeError(FileCause::diskFull, 0, path, true);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h) ||
        !::FlushFileBuffers(h))
        return SystemError(::GetLastError(), path, true);
    return {};
}

// The attributes a replacement carries over from the file it replaces;
// ReplaceFileW is documented to keep them, but not every implementation does.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

CFile::~CFile() {
    if (IsOpen())
        ::CloseHandle(AsHandle(m_handle));
}

bool CFile::IsOpen() const {
    return AsHandle(m_handle) != INVALID_HANDLE_VALUE;
}

FileError CFile::Open(const std::string& path, Mode mode) {
    const bool read = mode == Mode::read;
    CHandle h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileError error = OpenDiskFile(path, read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                       read ? FILE_SHARE_READ : 0, h, nullptr, &info))
        return error;
    if (IsOpen())
        ::CloseHandle(AsHandle(m_handle));
    m_handle = FromHandle(h.Release());
    m_nLength = SizeOf(info);
    m_nDevice = info.dwVolumeSerialNumber;
    m_strPath = path;
    return {};
}

namespace {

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

} // namespace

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
    DWORD err = 0;
    if (!WriteAll(AsHandle(m_handle), offset, buffer, count, err))
        return err ? Fail(static_cast<int>(err))
                   : MakeError(FileCause::diskFull, 0, m_strPath, true);
    m_nLength = std::max<std::uint64_t>(m_nLength, offset + count);
    return {};
}

FileError CFile::Sync() {
    if (!::FlushFileBuffers(AsHandle(m_handle)))
        return Fail(static_cast<int>(::GetLastError()));
    return {};
}

FileError CFile::Close() {
    if (!IsOpen())
        return {};
    HANDLE h = AsHandle(m_handle);
    m_handle = FromHandle(INVALID_HANDLE_VALUE);
    if (!::CloseHandle(h))
        return Fail(static_cast<int>(::GetLastError()));
    return {};
}

// Windows has no flush of a whole volume for an ordinary user, so each file
// is flushed on its own as it joins.
CSyncGroup::~CSyncGroup() = default;

FileError CSyncGroup::Add(CFile& file) {
    if (!::FlushFileBuffers(AsHandle(file.m_handle)))
        return file.Fail(static_cast<int>(::GetLastError()));
    return {};
}

FileError CSyncGroup::Commit() {
    m_members.clear();
    return {};
}

namespace {

FileError ReplaceFileOnce(const std::string& path, const void* data, std::size_t size,
                          ReplaceMethod* method, const ReplaceCheck& check) {
    std::wstring wide, target;
    if (!Widen(path, wide))
        return BadPath(path);
    if (IsDeviceName(wide))
        return NotRegular(path);
    if (!SystemPath(path, target))
        return BadPath(path);

    // Hold the old file as a writer would while deciding how to replace it:
    // that refuses a read-only file and one that somebody has open.
    CHandle old;
    BY_HANDLE_FILE_INFORMATION info{};
    bool exists = false;
    if (FileError error =
            OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE, 0, old, nullptr, &info)) {
        if (error.cause != FileCause::fileNotFound)
            return error;
    } else {
        exists = true;
        // Write through a symbolic link: the link stays, its target changes.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            std::wstring final(32768, L'\0');
            const DWORD n = ::GetFinalPathNameByHandleW(old.Get(), final.data(),
                                                        static_cast<DWORD>(final.size()), 0);
            if (n > 0 && n < final.size()) {
                final.resize(n);
                target = final;
            }
        }
    }
    if (exists && check) {
        const std::string refusal = check(StampOf(info));
        if (!refusal.empty()) {
            FileError error = MakeError(FileCause::genericException, 0, path, false);
            error.reason = refusal;
            return error;
        }
    }
    const std::wstring dir = ParentOf(target);
    RemoveStaleTemps(dir);

    auto inPlace = [&]() -> FileError {
        if (method)
            *method = ReplaceMethod::inPlace;
        return RewriteInPlace(old.Get(), path, data, size);
    };
    // A second name would keep the old bytes if the file were replaced.
    if (exists && info.nNumberOfLinks > 1)
        return inPlace();

    std::wstring temp;
    CHandle tempHandle;
    DWORD err = 0;
    if (!CreateTemp(dir, temp, tempHandle, err))
        return exists ? inPlace() : SystemError(err, path);

    // Until the new file has its name, every way out removes the temporary one.
    struct Pending {
        const std::wstring& temp;
        CHandle& handle;
        bool done = false;
        ~Pending() {
            handle.Reset();
            if (!done)
                ::DeleteFileW(temp.c_str());
        }
    } pending{temp, tempHandle};

    if (const int fault = Step("write"))
        return SystemError(static_cast<DWORD>(fault), path, true);
    if (!WriteAll(tempHandle.Get(), 0, data, size, err))
        return err ? SystemError(err, path, true) : MakeError(FileCause::diskFull, 0, path, true);
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = exists ? (info.dwFileAttributes & kKeptAttributes) : 0;
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(tempHandle.Get(), FileBasicInfo, &basic, sizeof basic))
        return SystemError(::GetLastError(), path, true);
    if (const int fault = Step("flush"))
        return SystemError(static_cast<DWORD>(fault), path, true);
    if (!::FlushFileBuffers(tempHandle.Get()) || !tempHandle.Close())
        return SystemError(::GetLastError(), path, true);

    if (!exists) {
        if (!::MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return SystemError(::GetLastError(), path, true);
        pending.done = true;
        if (method)
            *method = ReplaceMethod::created;
        return {};
    }

    // ReplaceFileW opens the old file itself: let it go first.
    old.Reset();
    const int fault = Step("replace");
    if (fault == 0 && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        pending.done = true;
        if (method)
            *method = ReplaceMethod::atomic;
        return {};
    }
    err = fault ? static_cast<DWORD>(fault) : ::GetLastError();
    // Allowed to write the file but not to replace it (no right to delete in
    // the folder, say): rewrite it where it is.
    if (err == ERROR_ACCESS_DENIED || err == ERROR_UNABLE_TO_REMOVE_REPLACED) {
        if (!OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE, 0, old))
            return inPlace();
    }
    return SystemError(err, path, true);
}

} // namespace

FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method, const ReplaceCheck& check, FileStamp* written) {
    FileError error = ReplaceFileOnce(path, data, size, method, check);
    if (!error && written) {
        CFile file;
        if (!file.Open(path, CFile::Mode::read))
            file.Stat(*written);
    }
    return error;
}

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
