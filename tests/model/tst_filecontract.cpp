// SPDX-License-Identifier: GPL-3.0-or-later
// What the file access promises on every system, as tables of cases run
// unchanged on Linux and, cross-built, under Wine: how ReplaceFile puts the
// bytes in place and what it refuses, a change by another program after a
// save's check, the locks between our own opens, the names a file may have,
// CFile's positioned calls and CSyncGroup. What needs one system (other
// users, ACLs, other programs' share modes) stays in that system's tests.
#include "check.h"
#include "fileaccess.h"
#include "fileaccess_impl.h"
#include "fixtures.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef ReplaceFile // ours, not the macro for ReplaceFileA
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace fixture;
using check::ForEachRow;
namespace fs = std::filesystem;

namespace {

// Names are UTF-8 on every system.
fs::path PathOf(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

const TemporaryDir& Dir() {
    static const TemporaryDir dir;
    return dir;
}

// A new, empty folder of the test's own for one row.
std::string Folder(const std::string& name) {
    const std::string dir = Dir().FilePath(name);
    std::error_code ec;
    fs::remove_all(PathOf(dir), ec);
    fs::create_directories(PathOf(dir), ec);
    return dir;
}

// What a save may leave behind in a folder: its temporary files, and on
// Windows an old file set aside while the new one takes its name.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(PathOf(dir), ec)) {
        const fs::path base = entry.path().filename();
        const auto& native = base.native();
        const std::string name(native.begin(), native.end()); // the prefixes are ASCII
        if (name.rfind(".quorvel-save-", 0) == 0 || name.rfind(".quorvel-old-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

const Bytes kOld = MakeCodeplug();
// Every byte unlike the old one's, so that a mix of the two shows anywhere.
const Bytes kNew = [] {
    Bytes bytes = kOld;
    for (std::uint8_t& byte : bytes)
        byte ^= 0xFF;
    return bytes;
}();
// One byte longer, for a save of another length.
const Bytes kLonger = [] {
    Bytes bytes = kNew;
    bytes.push_back(0x77);
    return bytes;
}();
const Bytes kOther = MakeCodeplug({0x20, 0x21, 0x22, 0x23});

std::string Describe(const FileError& e) {
    return "cause " + std::to_string(static_cast<int>(e.cause)) + ", code " +
           std::to_string(e.systemCode) + ", refusal " +
           std::to_string(static_cast<int>(e.refusal)) + (e.notRegular ? ", notRegular" : "") +
           (e.afterOpen ? ", afterOpen" : "");
}

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    CFile file;
    if (!file.Open(path, CFile::Mode::read))
        file.Stat(stamp);
    return stamp;
}

// The system's calls a test needs to act as another program would.
#ifdef _WIN32
std::wstring Wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
bool HardLink(const std::string& existing, const std::string& link) {
    return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr);
}
bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}
// A program that knows nothing of our lock: it opens sharing everything
// and writes at the start.
bool WriteIgnoringLock(const std::string& path, const Bytes& data) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    OVERLAPPED at{};
    const bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, &at) &&
                    written == data.size();
    CloseHandle(h);
    return ok;
}
const int kIoError = ERROR_WRITE_FAULT;
#else
bool HardLink(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}
bool RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}
// flock is advisory: a program that does not ask for it writes all the same.
bool WriteIgnoringLock(const std::string& path, const Bytes& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return ok;
}
const int kIoError = EIO;
#endif

// ---------------------------------------------------------------------------
// ReplaceFile: how the bytes get to the name, and what it refuses unwritten.

enum class Setup { none, plain, hardLinked };
enum class Asks { nothing, refusal, readsOldBytes };

struct ReplaceRow {
    const char* tag;
    Setup setup;
    std::size_t newSize; // the first bytes of kLonger
    Asks check;
    // Expected: success by `method`, or this refusal with the file untouched.
    ReplaceMethod method;
    FileRefusal refusal;
};

const ReplaceRow kReplaceRows[] = {
    {"new name is created", Setup::none, CODEPLUG_SIZE, Asks::nothing, ReplaceMethod::created,
     FileRefusal::none},
    {"existing file replaced atomically", Setup::plain, CODEPLUG_SIZE, Asks::nothing,
     ReplaceMethod::atomic, FileRefusal::none},
    {"hard-linked file rewritten in place, both names kept", Setup::hardLinked, CODEPLUG_SIZE,
     Asks::nothing, ReplaceMethod::inPlace, FileRefusal::none},
    {"another length in place is refused as torn", Setup::hardLinked, CODEPLUG_SIZE - 1,
     Asks::nothing, ReplaceMethod::inPlace, FileRefusal::tornInPlace},
    {"a longer content in place is refused as torn", Setup::hardLinked, CODEPLUG_SIZE + 1,
     Asks::nothing, ReplaceMethod::inPlace, FileRefusal::tornInPlace},
    {"a few bytes in place are refused as torn", Setup::hardLinked, 4, Asks::nothing,
     ReplaceMethod::inPlace, FileRefusal::tornInPlace},
    {"the check's refusal is returned as given", Setup::plain, CODEPLUG_SIZE, Asks::refusal,
     ReplaceMethod::atomic, FileRefusal::notCodeplug},
    {"the check reads the old bytes", Setup::plain, CODEPLUG_SIZE, Asks::readsOldBytes,
     ReplaceMethod::atomic, FileRefusal::none},
    {"the check reads the old bytes of a hard-linked file", Setup::hardLinked, CODEPLUG_SIZE,
     Asks::readsOldBytes, ReplaceMethod::inPlace, FileRefusal::none},
};

TEST_CASE(replace) {
    int row = 0;
    ForEachRow(kReplaceRows, [&](const ReplaceRow& r) {
        const std::string dir = Folder("replace-" + std::to_string(++row));
        const std::string file = dir + "/radio.rdt", twin = dir + "/twin.rdt";
        if (r.setup != Setup::none)
            VERIFY(WriteFile(file, kOld));
        if (r.setup == Setup::hardLinked)
            VERIFY(HardLink(file, twin));
        const FileStamp before = StampOf(file);

        int asked = 0;
        Bytes seen;
        FileStamp seenStamp;
        ReplaceCheck check;
        if (r.check == Asks::refusal) {
            check = [&](const OldFile&) {
                ++asked;
                return Refused(FileRefusal::notCodeplug, "", 7, 9);
            };
        } else if (r.check == Asks::readsOldBytes) {
            check = [&](const OldFile& old) {
                ++asked;
                seenStamp = old;
                VERIFY(old.read);
                // More than there is: the count says where the file ends.
                seen.assign(CODEPLUG_SIZE + 100, 0);
                std::size_t done = 0;
                if (FileError e = old.read(0, seen.data(), seen.size(), done))
                    return e;
                seen.resize(done);
                return FileError{};
            };
        }

        ReplaceMethod method{};
        FileStamp written;
        const FileError e = ReplaceFile(file, kLonger.data(), r.newSize, &method, check, &written);
        const Bytes fresh(kLonger.begin(),
                          kLonger.begin() + static_cast<std::ptrdiff_t>(r.newSize));
        if (r.refusal == FileRefusal::none) {
            VERIFY2(!e, Describe(e));
            COMPARE(method, r.method);
            COMPARE(ReadFile(file), fresh);
            const FileStamp after = StampOf(file);
            VERIFY(written.SameFile(after));
            COMPARE(written.size, r.newSize);
            // Atomic: another file now has the name; in place: the same one.
            if (r.method != ReplaceMethod::created)
                COMPARE(after.SameFile(before), r.method == ReplaceMethod::inPlace);
        } else {
            VERIFY2(e.Failed(), Describe(e));
            COMPARE(e.refusal, r.refusal);
            COMPARE(e.cause, FileCause::genericException);
            COMPARE(e.path, file);
            if (r.refusal == FileRefusal::tornInPlace) {
                COMPARE(e.found, CODEPLUG_SIZE);
                COMPARE(e.wanted, r.newSize);
                COMPARE(e.partlyWritten, false);
            } else {
                COMPARE(e.found, 7u);
                COMPARE(e.wanted, 9u);
            }
            COMPARE(ReadFile(file), kOld);
            VERIFY(StampOf(file) == before);
        }
        if (r.setup == Setup::hardLinked) {
            COMPARE(ReadFile(twin), ReadFile(file));
            VERIFY(IsSameFile(file, twin));
        }
        if (r.check == Asks::readsOldBytes) {
            COMPARE(asked, 1);
            COMPARE(seen, kOld);
            VERIFY(seenStamp.SameFile(before));
            COMPARE(seenStamp.size, CODEPLUG_SIZE);
        }
        if (r.check == Asks::refusal)
            COMPARE(asked, 1);
        COMPARE(Leftovers(dir), std::vector<std::string>{});
    });
}

// ---------------------------------------------------------------------------
// Another program acts between the save's check and its write. The save
// must not write over what it did not check: it starts again, the check is
// asked again (and refuses: the file changed), and the other program's
// bytes stay at the name.

enum class Meddling { renameOver, writeIgnoringLock };

struct ChangedRow {
    const char* tag;
    Meddling how;
    Setup setup;
    // The system itself refuses the other program's act while the save
    // holds the file, so there is no change to catch and the save goes on.
    bool refusedBySystem;
};

#ifdef _WIN32
// The old file is held without delete sharing, so nobody may rename over
// it: Windows and Wine alike refuse the rename. Our byte-range lock keeps
// out the writes of a program that ignores it on Windows, but Wine does not
// hold reads and writes to byte-range locks, so there the write gets
// through and must be caught as on POSIX.
const bool kRenameRefused = true;
const bool kWriteRefused = !UnderWine();
#else
// flock is advisory and holds no name: both acts get through.
const bool kRenameRefused = false;
const bool kWriteRefused = false;
#endif

const ChangedRow kChangedRows[] = {
    {"another file renamed over the name", Meddling::renameOver, Setup::plain, kRenameRefused},
    {"written into without the lock", Meddling::writeIgnoringLock, Setup::plain, kWriteRefused},
    {"written into without the lock, in place", Meddling::writeIgnoringLock, Setup::hardLinked,
     kWriteRefused},
};

TEST_CASE(changeAfterTheCheck) {
    int row = 0;
    ForEachRow(kChangedRows, [&](const ChangedRow& r) {
        const std::string dir = Folder("changed-" + std::to_string(++row));
        const std::string file = dir + "/radio.rdt", other = dir + "/other.rdt";
        VERIFY(WriteFile(file, kOld));
        if (r.setup == Setup::hardLinked)
            VERIFY(HardLink(file, dir + "/twin.rdt"));
        VERIFY(WriteFile(other, kOther));

        int asked = 0;
        bool acted = false;
        const ReplaceCheck check = [&](const OldFile&) {
            if (++asked == 1) {
                acted = r.how == Meddling::renameOver ? RenameOver(other, file)
                                                      : WriteIgnoringLock(file, kOther);
                return FileError{};
            }
            return Refused(FileRefusal::changed, "");
        };
        ReplaceMethod method{};
        const FileError e = ReplaceFile(file, kNew.data(), kNew.size(), &method, check);
        COMPARE(acted, !r.refusedBySystem);
        if (r.refusedBySystem) {
            VERIFY2(!e, Describe(e));
            COMPARE(asked, 1);
            COMPARE(ReadFile(file), kNew);
        } else {
            COMPARE(e.refusal, FileRefusal::changed);
            COMPARE(asked, 2);
            COMPARE(ReadFile(file), kOther);
        }
        COMPARE(Leftovers(dir), std::vector<std::string>{});
    });
}

// ---------------------------------------------------------------------------
// Locks between two CFile objects of one process: readers share, a writer
// excludes readers and writers, either way round, without waiting.

struct LockRow {
    const char* tag;
    CFile::Mode first;
    CFile::Mode second;
    bool shares;
};

const LockRow kLockRows[] = {
    {"a reader and a second reader share", CFile::Mode::read, CFile::Mode::read, true},
    {"a reader keeps a writer out", CFile::Mode::read, CFile::Mode::readWrite, false},
    {"a writer keeps a reader out", CFile::Mode::readWrite, CFile::Mode::read, false},
    {"a writer keeps a writer out", CFile::Mode::readWrite, CFile::Mode::readWrite, false},
};

TEST_CASE(locksInOneProcess) {
    const std::string file = Folder("locks") + "/held.rdt";
    VERIFY(WriteFile(file, kOld));
    ForEachRow(kLockRows, [&](const LockRow& r) {
        CFile first, second;
        VERIFY(!first.Open(file, r.first));
        const FileError e = second.Open(file, r.second);
        if (r.shares) {
            VERIFY2(!e, Describe(e));
            VERIFY(second.IsOpen());
        } else {
            COMPARE(e.cause, FileCause::sharingViolation);
            VERIFY(!e.afterOpen);
            VERIFY(!second.IsOpen());
            // A save is refused the same way, and writes nothing.
            const FileError saved = ReplaceFile(file, kNew.data(), kNew.size());
            COMPARE(saved.cause, FileCause::sharingViolation);
        }
        VERIFY(!first.Close());
        // Let go: the second open now succeeds.
        VERIFY(!second.Open(file, r.second));
        COMPARE(ReadFile(file), kOld);
    });
}

// ---------------------------------------------------------------------------
// Names: the causes of names that lead to no file, and names of every
// script.

struct BadNameRow {
    const char* tag;
    const char* name; // in the test's folder, or as it stands when empty
    FileCause cause;
    bool notRegular;
};

const BadNameRow kBadNameRows[] = {
    {"missing file", "missing.rdt", FileCause::fileNotFound, false},
    {"missing folder", "no folder/x.rdt", FileCause::badPath, false},
    {"a folder", "folder.rdt", FileCause::none, true},
    {"empty name", "", FileCause::badPath, false},
};

TEST_CASE(namesThatLeadNowhere) {
    const std::string dir = Folder("names-bad");
    std::error_code ec;
    fs::create_directory(PathOf(dir + "/folder.rdt"), ec);
    ForEachRow(kBadNameRows, [&](const BadNameRow& r) {
        const std::string path = *r.name ? dir + "/" + r.name : std::string();
        for (const CFile::Mode mode : {CFile::Mode::read, CFile::Mode::readWrite}) {
            CFile file;
            const FileError e = file.Open(path, mode);
            VERIFY2(e.Failed(), Describe(e));
            COMPARE(e.notRegular, r.notRegular);
            // A failed open names the file as it was given.
            if (!r.notRegular) {
                COMPARE(e.cause, r.cause);
                COMPARE(e.ReportText(), FileErrorText(r.cause, path));
            }
            COMPARE(e.path, path);
            VERIFY(!e.afterOpen);
        }
        FileInfo info;
        const FileError queried = QueryFile(path, info);
        if (r.notRegular) {
            VERIFY(!queried && info.exists && !info.regular);
            COMPARE(ReplaceFile(path, kNew.data(), kNew.size()).notRegular, true);
        } else if (r.cause == FileCause::fileNotFound) {
            VERIFY(!queried && !info.exists);
        }
    });
    COMPARE(Leftovers(dir), std::vector<std::string>{});
}

struct NameRow {
    const char* tag;
    const char* name; // UTF-8
};

const NameRow kNameRows[] = {
    {"spaces", "my radio codeplug.rdt"},
    {"accents", "R\xc3\xa0"
                "dio caf\xc3\xa9 \xc3\x9f.rdt"},
    {"non-Latin letters", "\xd0\xa0\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe \xe7\x84\xa1\xe7\xb7\x9a "
                          "\xce\xb1\xce\xb2\xce\xb3.rdt"},
};

TEST_CASE(namesOfEveryScript) {
    const std::string dir = Folder("names");
    ForEachRow(kNameRows, [&](const NameRow& r) {
        const std::string file = dir + "/" + r.name;
        ReplaceMethod method{};
        FileError e = ReplaceFile(file, kOld.data(), kOld.size(), &method);
        VERIFY2(!e && method == ReplaceMethod::created, Describe(e));
        e = ReplaceFile(file, kNew.data(), kNew.size(), &method);
        VERIFY2(!e && method == ReplaceMethod::atomic, Describe(e));
        // The name on disk is the one given, not a mangled one.
        VERIFY(fs::exists(PathOf(file)));
        COMPARE(ReadFile(file), kNew);
        CFile f;
        VERIFY(!f.Open(file, CFile::Mode::readWrite));
        COMPARE(f.GetLength(), CODEPLUG_SIZE);
        FileInfo info;
        VERIFY(!QueryFile(file, info) && info.exists && info.regular);
        COMPARE(info.size, CODEPLUG_SIZE);
        VERIFY(IsSameFile(file, dir + "/./" + r.name));
    });
    COMPARE(Leftovers(dir), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// CFile's calls on an open file.

TEST_CASE(positionedReadsAndWrites) {
    const std::string file = Folder("cfile") + "/rw.rdt";
    VERIFY(WriteFile(file, kOld));
    CFile f;
    VERIFY(!f.Open(file, CFile::Mode::readWrite));
    COMPARE(f.GetLength(), CODEPLUG_SIZE);
    const std::uint8_t codes[] = {0xA1, 0xA2, 0xA3, 0xA4};
    VERIFY(!f.WriteAt(8999, codes, sizeof codes));
    COMPARE(f.GetLength(), CODEPLUG_SIZE);

    // Positioned: a read elsewhere in between moves nothing.
    std::uint8_t head[5] = {};
    std::size_t done = 0;
    VERIFY(!f.ReadAt(0, head, sizeof head, done));
    COMPARE(done, sizeof head);
    COMPARE(std::string(head, head + 5), std::string("DfuSe"));
    std::uint8_t around[6] = {};
    VERIFY(!f.ReadAt(8998, around, sizeof around, done));
    COMPARE(done, sizeof around);
    const Bytes expected = {kOld[8998], 0xA1, 0xA2, 0xA3, 0xA4, kOld[9003]};
    COMPARE(Bytes(around, around + 6), expected);
    // Short only at the end, and nothing past it.
    VERIFY(!f.ReadAt(CODEPLUG_SIZE - 2, around, sizeof around, done));
    COMPARE(done, 2u);
    VERIFY(!f.ReadAt(CODEPLUG_SIZE + 10, around, sizeof around, done));
    COMPARE(done, 0u);

    FileStamp stamp;
    VERIFY(!f.Stat(stamp));
    COMPARE(stamp.size, CODEPLUG_SIZE);
    VERIFY(!f.Sync());
    VERIFY(!f.Close());
    VERIFY(!f.IsOpen());
    Bytes now = kOld;
    std::memcpy(now.data() + 8999, codes, sizeof codes);
    COMPARE(ReadFile(file), now);
    VERIFY(stamp.SameFile(StampOf(file)));
    COMPARE(StampOf(file).size, CODEPLUG_SIZE);

    // A reader may not write.
    CFile reader;
    VERIFY(!reader.Open(file, CFile::Mode::read));
    const FileError e = reader.WriteAt(0, codes, 1);
    VERIFY2(e.Failed() && e.afterOpen, Describe(e));
    VERIFY(!reader.Close());
    COMPARE(ReadFile(file), now);
}

struct NameCheckRow {
    const char* tag;
    bool renamedAway;
};

const NameCheckRow kNameCheckRows[] = {
    {"no rename: the name still leads to the file", false},
    {"renamed away while open", true},
};

TEST_CASE(checkName) {
    const std::string dir = Folder("checkname");
    ForEachRow(kNameCheckRows, [&](const NameCheckRow& r) {
        const std::string file = dir + "/patched.rdt", away = dir + "/away.rdt";
        VERIFY(WriteFile(file, kOld));
        CFile f;
        VERIFY(!f.Open(file, CFile::Mode::readWrite));
        const std::uint8_t code = 0x42;
        VERIFY(!f.WriteAt(9000, &code, 1));
        if (r.renamedAway)
            VERIFY(RenameOver(file, away));
        const FileError e = f.CheckName();
        if (r.renamedAway) {
            COMPARE(e.refusal, FileRefusal::movedWhilePatching);
            VERIFY(e.afterOpen);
            COMPARE(e.path, file);
        } else {
            VERIFY2(!e, Describe(e));
        }
        VERIFY(!f.Close());
        COMPARE(ReadFile(r.renamedAway ? away : file)[9000], code);
        std::error_code ec;
        fs::remove(PathOf(away), ec);
    });
}

// ---------------------------------------------------------------------------
// CSyncGroup: many files written, one commit, every byte on the disk.

TEST_CASE(syncGroup) {
    const std::string dir = Folder("sync");
    const std::string names[] = {dir + "/a.rdt", dir + "/b.rdt", dir + "/c.dat"};
    for (const std::string& name : names)
        VERIFY(WriteFile(name, kOld));
    {
        CSyncGroup group;
        std::uint8_t code = 0x50;
        for (const std::string& name : names) {
            CFile f;
            VERIFY(!f.Open(name, CFile::Mode::readWrite));
            ++code;
            VERIFY(!f.WriteAt(9000, &code, 1));
            VERIFY(!group.Add(f));
            VERIFY(!f.Close());
        }
        const FileError e = group.Commit();
        VERIFY2(!e, Describe(e));
    }
    std::uint8_t code = 0x50;
    for (const std::string& name : names) {
        Bytes expected = kOld;
        expected[9000] = ++code;
        COMPARE(ReadFile(name), expected);
        // Done with: open to anyone again.
        CFile f;
        VERIFY(!f.Open(name, CFile::Mode::readWrite));
    }
}

// ---------------------------------------------------------------------------
// A failure at each step of a save or a patch (the file access's fault
// hook makes the step fail with the system's I/O error): the error is
// reported, the old file is whole (or, once the new content was all
// written, old or new, never a mix) and no temporary file is left.

enum class Target {
    existing,   // replaced through a temporary file
    none,       // a new file
    hardLinked, // rewritten in place
    patched,    // opened with CFile and written at an offset
};

struct FaultRow {
    const char* tag;
    const char* step;
    Target target;
    // The step comes after every new byte was written where the file is.
    bool afterTheWrite;
};

const FaultRow kFaultRows[] = {
    {"opened, replacing a file", "opened", Target::existing, false},
    {"create-temp, replacing a file", "create-temp", Target::existing, false},
    {"write, replacing a file", "write", Target::existing, false},
    {"flush, replacing a file", "flush", Target::existing, false},
    {"replace, replacing a file", "replace", Target::existing, false},
    {"create-temp, a new file", "create-temp", Target::none, false},
    {"write, a new file", "write", Target::none, false},
    {"flush, a new file", "flush", Target::none, false},
    {"opened, in place", "opened", Target::hardLinked, false},
    {"write, in place", "write", Target::hardLinked, false},
    {"flush, in place after the whole write", "flush", Target::hardLinked, true},
    {"opened, patching", "opened", Target::patched, false},
    {"write-at, patching", "write-at", Target::patched, false},
};

const char* g_failingStep = nullptr;
int g_stepsFailed = 0;
int FailStep(const char* step, void*) {
    if (!g_failingStep || std::strcmp(step, g_failingStep) != 0)
        return 0;
    ++g_stepsFailed;
    return kIoError;
}

// The hook set for one call only: the test's own reads go unhindered.
template <class Call> FileError WithFailingStep(const char* step, Call call) {
    g_failingStep = step;
    g_stepsFailed = 0;
    g_pfnFileStep = FailStep;
    const FileError e = call();
    g_pfnFileStep = nullptr;
    g_failingStep = nullptr;
    return e;
}

TEST_CASE(faultAtEachStep) {
    int row = 0;
    ForEachRow(kFaultRows, [&](const FaultRow& r) {
        const std::string dir = Folder("fault-" + std::to_string(++row));
        const std::string file = dir + "/radio.rdt", twin = dir + "/twin.rdt";
        if (r.target != Target::none)
            VERIFY(WriteFile(file, kOld));
        if (r.target == Target::hardLinked)
            VERIFY(HardLink(file, twin));

        const FileError e = WithFailingStep(r.step, [&] {
            if (r.target != Target::patched)
                return ReplaceFile(file, kNew.data(), kNew.size());
            CFile f;
            if (FileError opened = f.Open(file, CFile::Mode::readWrite))
                return opened;
            return f.WriteAt(9000, kNew.data(), 4);
        });
        VERIFY2(g_stepsFailed > 0, std::string("the step was never asked: ") + r.step);
        VERIFY2(e.Failed(), "reported as done");
        COMPARE(e.systemCode, kIoError);
        COMPARE(e.path, file);

        if (r.target == Target::none) {
            VERIFY(!FileExists(file));
        } else {
            const Bytes now = ReadFile(file);
            if (r.afterTheWrite) {
                VERIFY2(now == kOld || now == kNew, "a mix of the old and the new content");
                COMPARE(e.writtenNotFlushed, now == kNew);
            } else {
                COMPARE(now, kOld);
            }
            if (r.target == Target::hardLinked)
                COMPARE(ReadFile(twin), now);
        }
        COMPARE(e.partlyWritten, false);
        COMPARE(Leftovers(dir), std::vector<std::string>{});
    });
}

} // namespace

QUORVEL_TEST_MAIN()
