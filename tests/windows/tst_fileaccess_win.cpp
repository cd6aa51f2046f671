// SPDX-License-Identifier: GPL-3.0-or-later
// File access on Windows, on real files: the causes of failed opens, the
// locks between processes, device names, long and non-ASCII names,
// ReplaceFile's three ways with its failures, names swapped under an open
// file, lengths changed before a write, and which stale files a save
// removes. Run under Wine by CTest.
//
// `tst_fileaccess_win --hold HOW PATH READY RELEASE` is the second process
// of the lock tests: it opens PATH, signals the event READY and keeps the
// file open until RELEASE is signalled. HOW is "read" or "write" (CFile, as
// another quorvel would), "shared-reader" (a plain read handle that shares
// read, write and delete, as an indexer or a scanner opens a file) or
// "unshared-writer" (a write handle that shares nothing).

#include "codeplug.h"
#include "dfuse.h"
#include "fileaccess.h"
#include "fileaccess_impl.h"
#include "wintest.h"

#undef ReplaceFile // ours, not the macro for ReplaceFileA

#include <shellapi.h>
#include <winioctl.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> TempFiles(const std::string& dir) {
    return List(dir, L".quorvel-save-*");
}

std::string Describe(const FileError& e) {
    return "cause " + std::to_string(static_cast<int>(e.cause)) + ", code " +
           std::to_string(e.systemCode) + (e.notRegular ? ", notRegular" : "") +
           (e.afterOpen ? ", afterOpen" : "") + ", path " + e.path;
}

// A second process holding a file open until released.
class CHolder {
public:
    CHolder(const std::string& path, CFile::Mode mode)
        : CHolder(path, mode == CFile::Mode::read ? L"read" : L"write") {}
    CHolder(const std::string& path, const wchar_t* how) {
        static int serial = 0;
        const std::wstring tag = L"quorvel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(++serial);
        const std::wstring readyName = tag + L"-ready", releaseName = tag + L"-release";
        m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        m_release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --hold " + how + L" \"" +
                               Wide(path) + L"\" " + readyName + L" " + releaseName;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &m_process))
            return;
        HANDLE waits[2] = {m_ready, m_process.hProcess};
        m_holding = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~CHolder() {
        SetEvent(m_release);
        if (m_process.hProcess) {
            WaitForSingleObject(m_process.hProcess, 60000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        CloseHandle(m_ready);
        CloseHandle(m_release);
    }
    CHolder(const CHolder&) = delete;
    CHolder& operator=(const CHolder&) = delete;
    bool Holding() const { return m_holding; }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_holding = false;
};

int HoldMain(int argc, wchar_t** argv) {
    if (argc != 6)
        return 2;
    CFile file;
    HANDLE raw = INVALID_HANDLE_VALUE;
    const std::wstring how = argv[2];
    if (how == L"shared-reader" || how == L"unshared-writer") {
        const bool reader = how == L"shared-reader";
        raw = CreateFileW(Raw(Utf8(argv[3])).c_str(), reader ? GENERIC_READ : GENERIC_WRITE,
                          reader ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (raw == INVALID_HANDLE_VALUE)
            return 3;
    } else if (file.Open(Utf8(argv[3]),
                         how == L"read" ? CFile::Mode::read : CFile::Mode::readWrite)) {
        return 3;
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    if (!ready || !release)
        return 4;
    SetEvent(ready);
    WaitForSingleObject(release, 120000);
    if (raw != INVALID_HANDLE_VALUE)
        CloseHandle(raw);
    return file.Close() ? 5 : 0;
}

std::string g_root; // a folder of this run's own, removed at the end

const std::string kOld = "old bytes of the codeplug";
const std::string kNew = "NEW bytes of the codeplug"; // as long as kOld

FileError OpenFile(const std::string& path, CFile::Mode mode) {
    CFile file;
    return file.Open(path, mode);
}

void TestOpenCauses() {
    const std::string file = g_root + "\\plain.rdt";
    const std::string readOnly = g_root + "\\readonly.rdt";
    CHECK(WriteBytes(file, kOld));
    CHECK(WriteBytes(readOnly, kOld));
    CHECK(SetFileAttributesW(Raw(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    const CFile::Mode R = CFile::Mode::read, W = CFile::Mode::readWrite;
    struct Case {
        std::string path;
        CFile::Mode mode;
        FileCause cause;
        DWORD code;
        std::string report; // the Italian report, with the path as given
    } cases[] = {
        {g_root + "\\missing.rdt", R, FileCause::fileNotFound, ERROR_FILE_NOT_FOUND,
         g_root + "\\missing.rdt non trovato."},
        {g_root + "\\missing.rdt", W, FileCause::fileNotFound, ERROR_FILE_NOT_FOUND,
         g_root + "\\missing.rdt non trovato."},
        {g_root + "\\no folder\\x.rdt", R, FileCause::badPath, ERROR_PATH_NOT_FOUND,
         g_root + "\\no folder\\x.rdt contiene un percorso non corretto."},
        {g_root + "/no folder/x.rdt", W, FileCause::badPath, ERROR_PATH_NOT_FOUND,
         g_root + "/no folder/x.rdt contiene un percorso non corretto."},
        {readOnly, W, FileCause::accessDenied, ERROR_ACCESS_DENIED,
         "Accesso a " + readOnly + " negato."},
        {"", R, FileCause::badPath, ERROR_INVALID_NAME,
         "un file senza nome contiene un percorso non corretto."},
        {"bad\xff.rdt", R, FileCause::badPath, ERROR_INVALID_NAME,
         "bad\xff.rdt contiene un percorso non corretto."},
    };
    for (const Case& c : cases) {
        const FileError e = OpenFile(c.path, c.mode);
        const std::string ctx = "open " + c.path + ": " + Describe(e);
        CHECK_CTX(e.cause == c.cause && !e.notRegular && !e.afterOpen, ctx);
        CHECK_CTX(e.systemCode == static_cast<int>(c.code), ctx);
        CHECK_CTX(e.path == c.path, ctx);
        CHECK_CTX(e.ReportText() == c.report, ctx + " / " + e.ReportText());
    }
    CHECK(!OpenFile(readOnly, R));

    // The system's words for a cause: one line, no line break left over.
    const FileError missing = OpenFile(g_root + "\\missing.rdt", R);
    const std::string text = missing.SystemText();
    CHECK_CTX(!text.empty() && text.find_first_of("\r\n") == std::string::npos, text);
    CHECK_CTX(text != SystemErrorText(ERROR_ACCESS_DENIED), text);
}

void TestReportTextsOfEveryCause() {
    const std::string name = g_root + "\\R\xc3\xa0"
                                      "dio.rdt";
    const struct {
        FileCause cause;
        std::string text;
    } cases[] = {
        {FileCause::genericException, "Errore sconosciuto durante l'accesso a " + name + "."},
        {FileCause::fileNotFound, name + " non trovato."},
        {FileCause::badPath, name + " contiene un percorso non corretto."},
        {FileCause::tooManyOpenFiles, "Impossibile aprire " + name + ". Troppi file aperti."},
        {FileCause::accessDenied, "Accesso a " + name + " negato."},
        {FileCause::sharingViolation,
         "Violazione di condivisione durante l'accesso a " + name + "."},
        {FileCause::diskFull, "Disco pieno durante l'accesso a " + name + "."},
    };
    for (const auto& c : cases)
        CHECK_CTX(FileErrorText(c.cause, name) == c.text, FileErrorText(c.cause, name));
}

void TestLocks() {
    const std::string file = g_root + "\\locked.rdt";
    CHECK(WriteBytes(file, kOld));
    const CFile::Mode R = CFile::Mode::read, W = CFile::Mode::readWrite;

    // In one process: readers share, a writer excludes, either way round.
    {
        CFile a, b;
        CHECK(!a.Open(file, R));
        CHECK(!b.Open(file, R));
        const FileError e = OpenFile(file, W);
        CHECK_CTX(e.cause == FileCause::sharingViolation && e.systemCode == ERROR_LOCK_VIOLATION,
                  Describe(e));
        // Another program may open the file while we read, as we share it;
        // our lock keeps its writes out on Windows. Wine does not hold
        // reads and writes to byte-range locks.
        HANDLE other = CreateFileW(Raw(file).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        CHECK(other != INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) {
            if (!UnderWine()) {
                DWORD written = 0;
                OVERLAPPED at{};
                CHECK(!WriteFile(other, "X", 1, &written, &at) &&
                      GetLastError() == ERROR_LOCK_VIOLATION);
            }
            CloseHandle(other);
        }
        CHECK(ReadBytes(file) == kOld);
    }

    // Held by another process: another quorvel (CFile) by its lock, any
    // other program by its share mode. A program that shares everything is
    // no reason for "in use"; one that shares nothing is.
    const struct {
        const wchar_t* held;
        CFile::Mode tried;
        FileCause expected;
        DWORD code;
    } cases[] = {
        {L"write", R, FileCause::sharingViolation, ERROR_LOCK_VIOLATION},
        {L"write", W, FileCause::sharingViolation, ERROR_LOCK_VIOLATION},
        {L"read", W, FileCause::sharingViolation, ERROR_LOCK_VIOLATION},
        {L"read", R, FileCause::none, 0},
        {L"shared-reader", R, FileCause::none, 0},
        {L"shared-reader", W, FileCause::none, 0},
        {L"unshared-writer", R, FileCause::sharingViolation, ERROR_SHARING_VIOLATION},
        {L"unshared-writer", W, FileCause::sharingViolation, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        CHolder holder(file, c.held);
        if (!CHECK(holder.Holding()))
            continue;
        const FileError e = OpenFile(file, c.tried);
        const std::string ctx = Utf8(c.held) + ": " + Describe(e);
        CHECK_CTX(e.cause == c.expected, ctx);
        if (c.expected == FileCause::sharingViolation) {
            CHECK_CTX(e.systemCode == static_cast<int>(c.code), ctx);
            CHECK(e.ReportText() == "Violazione di condivisione durante l'accesso a " + file + ".");
            CHECK_CTX(e.SystemText() == "the file is in use by another program (locked)", ctx);
        }
    }
    // Released: open again.
    CHECK(!OpenFile(file, W));

    // A save over a file that a program holds sharing everything replaces
    // it; one that a writer holds without sharing is refused untouched.
    {
        CHolder holder(file, L"shared-reader");
        CHECK(holder.Holding());
        ReplaceMethod method{};
        const FileError e = ReplaceFile(file, kNew.data(), kNew.size(), &method);
        CHECK_CTX(!e && method == ReplaceMethod::atomic, Describe(e));
        CHECK(ReadBytes(file) == kNew);
    }
    // The old file, deleted while the reader still had it open, is gone
    // once the reader closes it.
    CHECK(List(g_root, L".quorvel-old-*").empty());
    {
        CHolder holder(file, L"unshared-writer");
        CHECK(holder.Holding());
        const FileError e = ReplaceFile(file, kOld.data(), kOld.size());
        CHECK_CTX(e.cause == FileCause::sharingViolation && e.systemCode == ERROR_SHARING_VIOLATION,
                  Describe(e));
    }
    CHECK(ReadBytes(file) == kNew);
}

void TestNotRegular() {
    const std::string dir = g_root + "\\folder.rdt";
    CHECK(MakeDir(dir));
    const std::string names[] = {
        "NUL",
        "CON",
        "COM1",
        "lpt1",
        "nul.rdt",
        "Con .txt",
        g_root + "\\nul.rdt",
        "C:/x/aux.dat",
        "\\\\.\\NUL",
        dir,
        // Under \\?\ only what the prefix leads to first can be a device.
        "\\\\?\\NUL",
        "\\\\?\\com1",
        "\\\\?\\C:",
        "\\\\?\\pipe\\quorvel",
        "\\\\?\\GLOBALROOT\\Device\\Null",
    };
    for (const std::string& name : names) {
        for (CFile::Mode mode : {CFile::Mode::read, CFile::Mode::readWrite}) {
            const FileError e = OpenFile(name, mode);
            CHECK_CTX(e.notRegular && !e.afterOpen && e.Failed(), name + ": " + Describe(e));
        }
        const std::string bytes = "x";
        const FileError saved = ReplaceFile(name, bytes.data(), bytes.size());
        CHECK_CTX(saved.notRegular, name + ": " + Describe(saved));
        FileInfo info;
        CHECK_CTX(!QueryFile(name, info) && info.exists && !info.regular, name);
    }
    CHECK(Attributes(g_root + "\\nul.rdt") == INVALID_FILE_ATTRIBUTES);
}

// Under \\?\ a name is taken as it is: nul.dat, CON and aux.rdt there are
// files like any other, made, replaced and read as such.
void TestLiteralNames() {
    const std::string dir = g_root + "\\literal";
    CHECK(MakeDir(dir));
    for (const char* base : {"nul.dat", "CON", "aux.rdt"}) {
        const std::string name = "\\\\?\\" + dir + "\\" + base;
        FileInfo info;
        CHECK_CTX(!QueryFile(name, info) && !info.exists, name);
        ReplaceMethod method{};
        FileError e = ReplaceFile(name, kOld.data(), kOld.size(), &method);
        CHECK_CTX(!e && method == ReplaceMethod::created, name + ": " + Describe(e));
        e = ReplaceFile(name, kNew.data(), kNew.size(), &method);
        CHECK_CTX(!e && method == ReplaceMethod::atomic, name + ": " + Describe(e));
        CFile f;
        e = f.Open(name, CFile::Mode::readWrite);
        CHECK_CTX(!e && f.GetLength() == kNew.size(), name + ": " + Describe(e));
        CHECK(!QueryFile(name, info) && info.exists && info.regular && info.size == kNew.size());
        CHECK(ReadBytes(dir + "\\" + base) == kNew);
    }
    CHECK(List(dir, L"*").size() == 5); // ".", ".." and the three files
}

void TestReadWrite() {
    const std::string file = g_root + "\\rw.rdt";
    CHECK(WriteBytes(file, std::string(10000, 'a')));

    // A write through a read-only open is refused after the open; the report
    // then names the absolute path.
    SetCurrentDirectoryW(Wide(g_root).c_str());
    CFile reader;
    CHECK(!reader.Open("rw.rdt", CFile::Mode::read));
    const FileError e = reader.WriteAt(0, "x", 1);
    CHECK_CTX(e.cause == FileCause::accessDenied && e.afterOpen, Describe(e));
    CHECK_CTX(e.ReportText() == "Accesso a " + g_root + "\\rw.rdt negato.", e.ReportText());
    CHECK(AbsolutePath("rw.rdt") == g_root + "\\rw.rdt");
    CHECK(AbsolutePath("C:/a/b/../c.rdt") == "C:\\a\\c.rdt");
    CHECK(AbsolutePath("") == "");
}

void TestNames() {
    // A name past MAX_PATH, in folders made with the \\?\ form.
    std::string deep = g_root;
    for (int i = 0; i < 5; ++i) {
        deep += "\\" + std::string(50, static_cast<char>('a' + i));
        CHECK(MakeDir(deep));
    }
    const std::string longName = deep + "\\codeplug.rdt";
    CHECK(longName.size() > 260);
    // A non-ASCII name: "Ràdio-ß-€.rdt".
    const std::string unicode = g_root + "\\R\xc3\xa0"
                                         "dio-\xc3\x9f-\xe2\x82\xac.rdt";

    for (const std::string& name : {longName, unicode}) {
        ReplaceMethod method{};
        CHECK_CTX(!ReplaceFile(name, kOld.data(), kOld.size(), &method), name);
        CHECK(method == ReplaceMethod::created);
        CHECK_CTX(!ReplaceFile(name, kNew.data(), kNew.size(), &method), name);
        CHECK(method == ReplaceMethod::atomic);
        CFile f;
        CHECK_CTX(!f.Open(name, CFile::Mode::read), name);
        CHECK(f.GetLength() == kNew.size());
        FileInfo info;
        CHECK(!QueryFile(name, info) && info.exists && info.regular && info.size == kNew.size());
        CHECK(IsSameFile(name, "\\\\?\\" + name));
    }
    const std::vector<std::string> onDisk = List(g_root, L"R?dio-*");
    CHECK(onDisk.size() == 1 && Wide(onDisk[0]) == L"R\u00e0dio-\u00df-\u20ac.rdt");
    CHECK(IsSameFile(unicode, g_root + "/./R\xc3\xa0"
                                       "dio-\xc3\x9f-\xe2\x82\xac.rdt"));
    CHECK(!IsSameFile(unicode, longName));
    CHECK(!IsSameFile(unicode, g_root + "\\missing.rdt"));
    FileInfo info;
    CHECK(!QueryFile(g_root + "\\missing.rdt", info) && !info.exists);
}

void TestReplace() {
    const std::string dir = g_root + "\\replace";
    CHECK(MakeDir(dir));
    const std::string file = dir + "\\target.rdt";
    ReplaceMethod method{};

    // New file: complete before it gets its name, and not hidden like the
    // temporary file it was.
    CHECK(!ReplaceFile(file, kOld.data(), kOld.size(), &method));
    CHECK(method == ReplaceMethod::created);
    CHECK(ReadBytes(file) == kOld);
    CHECK(!(Attributes(file) & FILE_ATTRIBUTE_HIDDEN));
    CHECK(TempFiles(dir).empty());

    // Over an existing file: replaced whole, the attributes kept.
    CHECK(SetFileAttributesW(Raw(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    CHECK(!ReplaceFile(file, kNew.data(), kNew.size(), &method));
    CHECK(method == ReplaceMethod::atomic);
    CHECK(ReadBytes(file) == kNew);
    CHECK_CTX((Attributes(file) & FILE_ATTRIBUTE_HIDDEN) != 0, std::to_string(Attributes(file)));
    CHECK(TempFiles(dir).empty());
    CHECK(SetFileAttributesW(Raw(file).c_str(), FILE_ATTRIBUTE_NORMAL));

    // A read-only file and a file another process reads are refused, untouched.
    const std::string readOnly = dir + "\\readonly.rdt";
    CHECK(WriteBytes(readOnly, kOld));
    CHECK(SetFileAttributesW(Raw(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    FileError e = ReplaceFile(readOnly, kNew.data(), kNew.size());
    CHECK_CTX(e.cause == FileCause::accessDenied && !e.afterOpen, Describe(e));
    CHECK(ReadBytes(readOnly) == kOld);
    CHECK(WriteBytes(file, kOld));
    {
        CHolder reader(file, CFile::Mode::read);
        CHECK(reader.Holding());
        e = ReplaceFile(file, kNew.data(), kNew.size());
        CHECK_CTX(e.cause == FileCause::sharingViolation, Describe(e));
    }
    CHECK(ReadBytes(file) == kOld);
    e = ReplaceFile(dir + "\\no folder\\x.rdt", kNew.data(), kNew.size());
    CHECK_CTX(e.cause == FileCause::badPath, Describe(e));
    CHECK(TempFiles(dir).empty());
}

// Which step of ReplaceFile fails, and with which system error.
const char* g_faultStep = nullptr;
int g_faultCode = 0;
int InjectFault(const char* step, void*) {
    return g_faultStep && std::string(step) == g_faultStep ? g_faultCode : 0;
}

void TestReplaceFailures() {
    const std::string dir = g_root + "\\faults";
    CHECK(MakeDir(dir));
    const std::string file = dir + "\\target.rdt";
    g_pfnFileStep = InjectFault;
    const struct {
        const char* step;
        int code;
        FileCause cause;
    } cases[] = {
        {"write", ERROR_DISK_FULL, FileCause::diskFull},
        {"flush", ERROR_WRITE_PROTECT, FileCause::accessDenied},
        {"replace", ERROR_UNABLE_TO_MOVE_REPLACEMENT, FileCause::genericException},
        {"replace", ERROR_SHARING_VIOLATION, FileCause::sharingViolation},
    };
    for (const auto& c : cases) {
        CHECK(WriteBytes(file, kOld));
        g_faultStep = c.step;
        g_faultCode = c.code;
        const FileError e = ReplaceFile(file, kNew.data(), kNew.size());
        const std::string ctx = std::string(c.step) + ": " + Describe(e);
        CHECK_CTX(e.cause == c.cause && e.afterOpen && e.systemCode == c.code, ctx);
        CHECK_CTX(e.path == file, ctx);
        CHECK_CTX(ReadBytes(file) == kOld, ctx);
        CHECK_CTX(TempFiles(dir).empty(), ctx);
    }
    // A new file that cannot be written leaves nothing behind at all.
    g_faultStep = "write";
    g_faultCode = ERROR_DISK_FULL;
    CHECK(ReplaceFile(dir + "\\new.rdt", kNew.data(), kNew.size()).cause == FileCause::diskFull);
    CHECK(List(dir, L"*.*").size() == 3); // ".", ".." and target.rdt

    // No temporary file possible in the folder: the old file is rewritten in
    // place; a new file cannot be made at all.
    g_faultStep = "create-temp";
    g_faultCode = ERROR_ACCESS_DENIED;
    ReplaceMethod method{};
    CHECK(!ReplaceFile(file, kNew.data(), kNew.size(), &method));
    CHECK(method == ReplaceMethod::inPlace && ReadBytes(file) == kNew);
    const FileError e = ReplaceFile(dir + "\\new.rdt", kNew.data(), kNew.size());
    CHECK_CTX(e.cause == FileCause::accessDenied && !e.afterOpen, Describe(e));
    // Not allowed to replace the file, but allowed to write it: in place.
    g_faultStep = "replace";
    CHECK(!ReplaceFile(file, kOld.data(), kOld.size(), &method));
    CHECK(method == ReplaceMethod::inPlace && ReadBytes(file) == kOld);
    CHECK(TempFiles(dir).empty());
    g_pfnFileStep = nullptr;
}

// A codeplug's worth of `fill` bytes after its DfuSe header.
std::string Codeplug(char fill) {
    std::string bytes(CODEPLUG_SIZE, fill);
    const std::string header = dfuse::CodeplugHeader();
    bytes.replace(0, header.size(), header);
    return bytes;
}

// A file is rewritten in place (here: it has a second name) only when that
// cannot stop half-way for want of space: the new content must have its
// length, and its clusters must all be there. Anything else is refused
// before the first byte, the file as it was; a flush that fails after the
// whole content was written says that it was written.
void TestRewriteInPlace() {
    const std::string dir = g_root + "\\inplace";
    CHECK(MakeDir(dir));
    const std::string file = dir + "\\radio.rdt", twin = dir + "\\twin.rdt";
    const std::string old = Codeplug('o'), fresh = Codeplug('n');
    CHECK(WriteBytes(file, old));
    CHECK(CreateHardLinkW(Raw(twin).c_str(), Raw(file).c_str(), nullptr));
    ReplaceMethod method{};
    g_pfnFileStep = InjectFault;
    g_faultStep = "flush";
    g_faultCode = ERROR_WRITE_PROTECT;
    FileError e = ReplaceFile(file, fresh.data(), fresh.size(), &method);
    CHECK_CTX(method == ReplaceMethod::inPlace && e.writtenNotFlushed && !e.partlyWritten &&
                  e.cause == FileCause::accessDenied && e.systemCode == ERROR_WRITE_PROTECT,
              Describe(e));
    CHECK(ReadBytes(file) == fresh && ReadBytes(twin) == fresh);
    g_pfnFileStep = nullptr;
    CHECK(!ReplaceFile(file, old.data(), old.size(), &method));
    CHECK(method == ReplaceMethod::inPlace && ReadBytes(twin) == old);

    // A file with holes: no cluster stands behind its bytes yet. Windows
    // fills them when the file stops being sparse; Wine cannot, so there the
    // save is refused unwritten.
    const std::string holes = dir + "\\holes.rdt";
    {
        HANDLE h = CreateFileW(Raw(holes).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(h != INVALID_HANDLE_VALUE);
        FILE_SET_SPARSE_BUFFER sparse{};
        sparse.SetSparse = TRUE;
        DWORD returned = 0;
        DeviceIoControl(h, FSCTL_SET_SPARSE, &sparse, sizeof sparse, nullptr, 0, &returned,
                        nullptr);
        LARGE_INTEGER end{};
        end.QuadPart = CODEPLUG_SIZE;
        CHECK(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
        FILE_STANDARD_INFO standard{};
        CHECK(GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard));
        CHECK_CTX(standard.AllocationSize.QuadPart < static_cast<LONGLONG>(CODEPLUG_SIZE),
                  std::to_string(standard.AllocationSize.QuadPart));
        CloseHandle(h);
    }
    CHECK(CreateHardLinkW(Raw(dir + "\\holes-twin.rdt").c_str(), Raw(holes).c_str(), nullptr));
    e = ReplaceFile(holes, fresh.data(), fresh.size(), &method);
    if (UnderWine()) {
        CHECK_CTX(e.cause == FileCause::genericException && !e.partlyWritten &&
                      e.refusal == FileRefusal::sparseInPlace,
                  Describe(e) + " " + e.SystemText());
        CHECK(ReadBytes(holes) == std::string(CODEPLUG_SIZE, '\0'));
    } else {
        CHECK_CTX(!e && method == ReplaceMethod::inPlace, Describe(e));
        CHECK(ReadBytes(dir + "\\holes-twin.rdt") == fresh);
        CHECK(!(Attributes(holes) & FILE_ATTRIBUTE_SPARSE_FILE));
    }
    CHECK(TempFiles(dir).empty());
}

// `tst_fileaccess_win --replace PATH FILL` replaces PATH with a codeplug of
// FILL bytes (a number) and prints how it went: the method, or the failure
// as "[partly written: ]WORDS, cause N, code C".
int ReplaceMain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 2;
    const std::string data = Codeplug(static_cast<char>(std::wcstol(argv[3], nullptr, 10)));
    ReplaceMethod method{};
    const FileError e = ReplaceFile(Utf8(argv[2]), data.data(), data.size(), &method);
    if (!e) {
        std::printf("%s\n", method == ReplaceMethod::inPlace ? "inPlace" : "replaced");
        return 0;
    }
    std::printf("%s%s, cause %d, code %d\n", e.partlyWritten ? "partly written: " : "",
                e.SystemText().c_str(), static_cast<int>(e.cause), e.systemCode);
    return 1;
}

// What `tst_fileaccess_win --replace PATH FILL` printed.
std::string ReplaceInChild(const std::string& path, int fill) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::string output = path + ".out";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(Raw(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --replace \"" + Wide(path) + L"\" " +
                           std::to_wstring(fill);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string printed = "<not run>";
    const bool started = CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &si, &process);
    CloseHandle(out);
    if (started) {
        WaitForSingleObject(process.hProcess, 120000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        printed = ReadBytes(output);
    }
    DeleteFileW(Raw(output).c_str());
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
        printed.pop_back();
    return printed;
}

// A save whose write the system cuts short after 100,000 bytes and then
// fails with EIO (the write-cutting library, in each child). A file
// rewritten in place (it has a second name) says it was partly written,
// never "disk full" as if nothing changed, with the system's own code; it
// holds that much of the new content and the old rest. A file of its own
// goes through a temporary file, so the same failure leaves it whole.
void TestWriteCutShort() {
    const std::size_t part = 100000;
    const std::string dir = g_root + "\\cut";
    CHECK(MakeDir(dir));
    const std::string old = Codeplug('o'), fresh = Codeplug(7);
    for (const bool hardLinked : {true, false}) {
        const std::string file = dir + (hardLinked ? "\\linked.rdt" : "\\own.rdt");
        CHECK(WriteBytes(file, old));
        if (hardLinked)
            CHECK(CreateHardLinkW(Raw(file + ".twin").c_str(), Raw(file).c_str(), nullptr));
        const std::string printed = ReplaceInChild(file, 7);
        const std::string ctx = std::string(hardLinked ? "hard-linked: " : "own: ") + printed;
        const std::string now = ReadBytes(file);
        if (hardLinked) {
            // Wine reports EIO as ERROR_NOT_READY.
            CHECK_CTX(printed == "partly written: Not ready., cause 1, code 21", ctx);
            CHECK_CTX(now == fresh.substr(0, part) + old.substr(part), ctx);
            CHECK(ReadBytes(file + ".twin") == now);
        } else {
            CHECK_CTX(printed == "Not ready., cause 1, code 21", ctx);
            CHECK_CTX(now == old, ctx);
        }
        CHECK_CTX(TempFiles(dir).empty(), ctx);
    }
}

void TestStaleTemps() {
    const std::string dir = g_root + "\\stale";
    CHECK(MakeDir(dir));
    // Ours: the exact pattern, as long as this save writes, or empty.
    const std::string stale = dir + "\\.quorvel-save-a1B2c3";
    const std::string staleEmpty = dir + "\\.quorvel-save-000000";
    const std::string running = dir + "\\.quorvel-save-zzzzzz";
    CHECK(WriteBytes(stale, kNew));
    CHECK(WriteBytes(staleEmpty, ""));
    CHECK(WriteBytes(running, kNew));
    // Not ours, whatever their names look like.
    const std::string kept[] = {
        dir + "\\.quorvel-save-notes.txt", // our prefix, not our suffix
        dir + "\\.quorvel-save-keep-me",
        dir + "\\.quorvel-save-backup", // our pattern, a size no save writes
        dir + "\\.quorvel-old-a1B2c3",  // an old file set aside
    };
    for (const std::string& name : kept)
        CHECK(WriteBytes(name, "a user's own notes"));
    const std::string folder = dir + "\\.quorvel-save-folder";
    CHECK(MakeDir(folder));
    const std::string linked = dir + "\\.quorvel-save-linked";
    CHECK(WriteBytes(dir + "\\user.rdt", kNew));
    CHECK(CreateHardLinkW(Raw(linked).c_str(), Raw(dir + "\\user.rdt").c_str(), nullptr));
    {
        // A save in progress elsewhere holds its temporary file open.
        CHolder save(running, CFile::Mode::readWrite);
        CHECK(save.Holding());
        CHECK(!ReplaceFile(dir + "\\target.rdt", kNew.data(), kNew.size()));
        CHECK(Attributes(running) != INVALID_FILE_ATTRIBUTES);
    }
    CHECK(Attributes(stale) == INVALID_FILE_ATTRIBUTES);
    CHECK(Attributes(staleEmpty) == INVALID_FILE_ATTRIBUTES);
    for (const std::string& name : kept)
        CHECK_CTX(ReadBytes(name) == "a user's own notes", name);
    CHECK(Attributes(folder) & FILE_ATTRIBUTE_DIRECTORY);
    CHECK(ReadBytes(linked) == kNew);
    CHECK(!ReplaceFile(dir + "\\target.rdt", kNew.data(), kNew.size()));
    CHECK(Attributes(running) == INVALID_FILE_ATTRIBUTES);
}

// The test's hook at a step of the file access, as another program acting
// at that moment.
std::function<int(const char* step, void* handle)> g_hook;
int CallHook(const char* step, void* handle) {
    return g_hook ? g_hook(step, handle) : 0;
}

// Another program exchanging folders: the files under `a` and `b` trade
// places, so a name through `a` leads to another file, while every file
// keeps its contents and any handle open on it.
bool SwapFolders(const std::string& a, const std::string& b) {
    const std::wstring aside = Raw(a + "-aside");
    return MoveFileExW(Raw(a).c_str(), aside.c_str(), 0) &&
           MoveFileExW(Raw(b).c_str(), Raw(a).c_str(), 0) &&
           MoveFileExW(aside.c_str(), Raw(b).c_str(), 0);
}

// A name that leads to another file once the open holds one: the open
// starts again on the file the name now leads to, and gives up if the
// name never settles.
void TestOpenFollowsTheNameNow() {
    const std::string a = g_root + "\\open-a", b = g_root + "\\open-b";
    CHECK(MakeDir(a) && MakeDir(b));
    const std::string name = a + "\\codeplug.rdt", other = b + "\\codeplug.rdt";
    CHECK(WriteBytes(name, "first file"));
    CHECK(WriteBytes(other, "second file"));
    g_pfnFileStep = CallHook;

    int swaps = 0;
    g_hook = [&](const char* step, void*) {
        if (std::string(step) == "opened" && swaps == 0 && SwapFolders(a, b))
            ++swaps;
        return 0;
    };
    {
        CFile f;
        const FileError e = f.Open(name, CFile::Mode::readWrite);
        CHECK_CTX(!e && swaps == 1, Describe(e));
        CHECK(f.GetLength() == std::string("second file").size());
        CHECK(!f.WriteAt(0, "S", 1) && !f.Close());
    }
    // Written where the name leads once the file is held: the file now at
    // `name`; the one swapped away is untouched.
    CHECK(ReadBytes(name) == "Second file");
    CHECK(ReadBytes(other) == "first file");

    g_hook = [&](const char* step, void*) {
        if (std::string(step) == "opened")
            SwapFolders(a, b);
        return 0;
    };
    const FileError e = OpenFile(name, CFile::Mode::readWrite);
    CHECK_CTX(e.cause == FileCause::genericException && !e.afterOpen &&
                  e.refusal == FileRefusal::nameChanged,
              Describe(e));
    g_hook = nullptr;
    g_pfnFileStep = nullptr;
}

// ReplaceFile decides about the old file through the handle it holds; a
// name that leads elsewhere by the time of the swap is never replaced
// blindly: the save starts again on the file the name now leads to, and
// the file swapped away keeps its bytes.
void TestReplaceFollowsTheNameNow() {
    const std::string a = g_root + "\\swap-a", b = g_root + "\\swap-b";
    CHECK(MakeDir(a) && MakeDir(b));
    const std::string name = a + "\\club.dat", other = b + "\\club.dat";
    g_pfnFileStep = CallHook;
    // At each moment between the check and the write, for the atomic way and
    // for the in-place way (a hard-linked file).
    const struct {
        const char* step;
        bool hardLinked;
        ReplaceMethod method;
    } cases[] = {
        {"opened", false, ReplaceMethod::atomic},
        {"replace", false, ReplaceMethod::atomic},
        {"opened", true, ReplaceMethod::inPlace},
    };
    // As long as the new content, so that the in-place way may write them.
    const std::string first(kNew.size(), '1'), second(kNew.size(), '2');
    for (const auto& c : cases) {
        const std::string ctx = std::string(c.step) + (c.hardLinked ? " hard-linked" : "");
        CHECK(WriteBytes(name, first));
        CHECK(WriteBytes(other, second));
        if (c.hardLinked) {
            DeleteFileW(Raw(a + "\\link").c_str());
            DeleteFileW(Raw(b + "\\link").c_str());
            CHECK(CreateHardLinkW(Raw(a + "\\link").c_str(), Raw(name).c_str(), nullptr));
            CHECK(CreateHardLinkW(Raw(b + "\\link").c_str(), Raw(other).c_str(), nullptr));
        }
        int swaps = 0;
        g_hook = [&](const char* step, void*) {
            if (std::string(step) == c.step && swaps == 0 && SwapFolders(a, b))
                ++swaps;
            return 0;
        };
        ReplaceMethod method{};
        const FileError e = ReplaceFile(name, kNew.data(), kNew.size(), &method);
        CHECK_CTX(!e && swaps == 1 && method == c.method,
                  ctx + ": " + Describe(e) + " swaps " + std::to_string(swaps) + " method " +
                      std::to_string(static_cast<int>(method)));
        CHECK_CTX(ReadBytes(name) == kNew, ctx + ": " + ReadBytes(name));
        CHECK_CTX(ReadBytes(other) == first, ctx + ": " + ReadBytes(other));
        for (const std::string& dir : {a, b}) {
            // Wine deletes a file through its handle by the name it was
            // opened with, so the temporary file made before the swap and
            // carried away with its folder stays there; Windows removes it.
            if (dir == a || !UnderWine())
                CHECK_CTX(TempFiles(dir).empty(), ctx + " " + dir);
            CHECK_CTX(List(dir, L".quorvel-old-*").empty(), ctx);
        }
    }
    // A new file whose name another program takes before the save gives it
    // the name: the save starts again, now over that file, rather than
    // renaming blindly.
    const std::string created = a + "\\new.dat";
    int taken = 0;
    g_hook = [&](const char* step, void*) {
        if (std::string(step) == "flush" && taken == 0 && WriteBytes(created, "taken"))
            ++taken;
        return 0;
    };
    ReplaceMethod method{};
    const FileError e = ReplaceFile(created, kNew.data(), kNew.size(), &method);
    CHECK_CTX(!e && taken == 1 && method == ReplaceMethod::atomic, Describe(e));
    CHECK(ReadBytes(created) == kNew);
    CHECK(TempFiles(a).empty());
    g_hook = nullptr;
    g_pfnFileStep = nullptr;
}

// A hook that cuts or grows the file to `length` bytes right before a
// write looks at it, through the writer's own handle: nobody else can while
// the writer holds it.
std::function<int(const char*, void*)> ResizeBeforeTheWrite(LONGLONG length) {
    return [length](const char* step, void* handle) {
        LARGE_INTEGER end{};
        end.QuadPart = length;
        if (std::string(step) == "write-at")
            CHECK(SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle));
        return 0;
    };
}

// The length is looked at on the handle right before the write: a file
// cut or grown since the open (here through the same handle, as nobody
// else can while it is held) is not written, and nothing is written past
// the end.
void TestWriteChecksTheLength() {
    const std::string file = g_root + "\\length.rdt";
    const struct {
        const char* what;
        LONGLONG newLength; // -1: leave it
        std::uint64_t offset;
        std::size_t count;
        DWORD code;
    } cases[] = {
        {"truncated to nothing", 0, 8999, 4, ERROR_FILE_INVALID},
        {"grown by 100 bytes", 10100, 8999, 4, ERROR_FILE_INVALID},
        {"past the end", -1, 9998, 4, ERROR_HANDLE_EOF},
        {"beyond the end", -1, 20000, 1, ERROR_HANDLE_EOF},
    };
    g_pfnFileStep = CallHook;
    for (const auto& c : cases) {
        const std::string before(10000, 'a');
        CHECK(WriteBytes(file, before));
        g_hook = c.newLength >= 0 ? ResizeBeforeTheWrite(c.newLength) : nullptr;
        CFile f;
        CHECK(!f.Open(file, CFile::Mode::readWrite));
        const FileError e = f.WriteAt(c.offset, "\x01\x02\x03\x04", c.count);
        const std::string ctx = std::string(c.what) + ": " + Describe(e);
        CHECK_CTX(e.Failed() && e.afterOpen && e.systemCode == static_cast<int>(c.code), ctx);
        const std::uint64_t length =
            c.newLength >= 0 ? static_cast<std::uint64_t>(c.newLength) : before.size();
        CHECK_CTX(f.GetLength() == length, ctx);
        CHECK(!f.Close());
        const std::string after = ReadBytes(file);
        CHECK_CTX(after.size() == length &&
                      after.find_first_not_of(std::string("a\0", 2)) == std::string::npos,
                  ctx);
    }
    g_hook = nullptr;
    g_pfnFileStep = nullptr;
}

// An apply whose codeplug is cut to nothing or grown between its check and
// its one write leaves the file as the other program left it.
void TestApplyToAFileChangedBeforeTheWrite() {
    const std::string file = g_root + "\\apply.rdt";
    g_pfnFileStep = CallHook;
    // A codeplug, prefix and all, so that only the length can stop the write.
    const std::string codeplug = Codeplug('c');
    for (const LONGLONG newLength : {0LL, static_cast<LONGLONG>(CODEPLUG_SIZE) + 100}) {
        CHECK(WriteBytes(file, codeplug));
        g_hook = ResizeBeforeTheWrite(newLength);
        const Outcome outcome = ApplyButtonsToCodeplug(ButtonChoices({30, 30, 30, 30}), file);
        const std::string after = ReadBytes(file);
        const std::string ctx = std::to_string(newLength) + ": " + Describe(outcome.error);
        CHECK_CTX(!outcome.Ok() && !outcome.notice, ctx);
        // As the other program left it: cut, or grown with zeros.
        std::string expected = codeplug;
        expected.resize(static_cast<std::size_t>(newLength), '\0');
        CHECK_CTX(after == expected, ctx);
    }
    g_hook = nullptr;
    g_pfnFileStep = nullptr;
}

void RunAllButCutShort() {
    TestOpenCauses();
    TestReportTextsOfEveryCause();
    TestLocks();
    TestNotRegular();
    TestLiteralNames();
    TestReadWrite();
    TestNames();
    TestReplace();
    TestReplaceFailures();
    TestRewriteInPlace();
    TestStaleTemps();
    TestOpenFollowsTheNameNow();
    TestReplaceFollowsTheNameNow();
    TestWriteChecksTheLength();
    TestApplyToAFileChangedBeforeTheWrite();
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc > 1 && std::wstring(argv[1]) == L"--hold")
        return HoldMain(argc, argv);
    if (argc > 1 && std::wstring(argv[1]) == L"--replace")
        return ReplaceMain(argc, argv);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = temp;
    if (!root.empty() && root.back() == L'\\')
        root.pop_back();
    g_root = Utf8(root) + "\\quorvel-win-" + std::to_string(GetCurrentProcessId());
    if (!MakeDir(g_root)) {
        std::fprintf(stderr, "cannot make %s\n", g_root.c_str());
        return 1;
    }
    // The tests of a write cut short run alone, with the write-cutting
    // library preloaded (see tests/windows/CMakeLists.txt).
    if (argc > 1 && std::wstring(argv[1]) == L"--cut-short") {
        if (!WriteShimPreloaded()) {
            std::printf("skipped: a write cut short needs Wine and the write-cutting library of "
                        "the Linux build\n");
            RemoveTree(g_root);
            return 0;
        }
        TestWriteCutShort();
    } else {
        RunAllButCutShort();
    }
    SetCurrentDirectoryW(temp);
    RemoveTree(g_root);
    std::printf("%s: %d failure(s)\n", g_failures ? "FAIL" : "PASS", g_failures);
    return g_failures ? 1 : 0;
}
