// SPDX-License-Identifier: GPL-3.0-or-later
// The codeplug document on real files: load, save and apply, their outcomes,
// and what each leaves in the document and on disk.
#include "check.h"
#include "fixtures.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif

using namespace fixture;

namespace {

// A slot's choice is reached by its position alone: neither a byte offset
// nor a bare number compiles where a Slot belongs.
template <class T>
concept PicksChoice = requires(const ButtonChoices& choices, CCodeplugDocument& doc, T slot) {
    choices.Row(slot);
    doc.SetChoice(slot, 1);
};
static_assert(PicksChoice<Slot>);
static_assert(!PicksChoice<CodeplugOffset>);
static_assert(!PicksChoice<int>);
static_assert(!PicksChoice<std::size_t>);

using Rows = std::array<int, 4>; // in SLOT_ORDER

Bytes ImageOf(const CCodeplugDocument& doc) {
    return Bytes(doc.Codeplug().Data(), doc.Codeplug().Data() + CODEPLUG_SIZE);
}

const Rows ALL_DONT_CHANGE = {ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE};

const TemporaryDir& Dir() {
    static const TemporaryDir dir;
    return dir;
}
std::string path(const std::string& name) {
    return Dir().FilePath(name);
}

// The argument at `index`, or an empty one.
std::string Arg(const std::vector<std::string>& args, std::size_t index) {
    return index < args.size() ? args[index] : std::string();
}

// Probe mode: the test program runs one operation in a process of its own,
// so that strace can watch it or make its system calls fail, and prints
// what came of it.
//   --probe load KNOWN PATH        loads KNOWN, then PATH
//   --probe loadsettings PATH
//   --probe apply PATH R R R R     applies rows in SLOT_ORDER
int RunProbe(const std::vector<std::string>& args) {
    const std::string op = Arg(args, 0);
    Outcome outcome;
    bool unchanged = true;
    if (op == "load") {
        CCodeplugDocument doc;
        if (!doc.LoadCodeplug(Arg(args, 1)).Ok())
            return 2;
        doc.SetChoice(Slot::TopLong, 7);
        const Bytes image = ImageOf(doc);
        const ButtonChoices choices = doc.Choices();
        outcome = doc.LoadCodeplug(Arg(args, 2));
        unchanged = ImageOf(doc) == image && doc.Choices() == choices &&
                    doc.Path() == Arg(args, 1) && doc.IsModified();
    } else if (op == "loadsettings") {
        ButtonChoices choices = ButtonChoices({5, 6, 7, 8});
        outcome = LoadButtonSettings(Arg(args, 1), choices);
        unchanged = choices == ButtonChoices({5, 6, 7, 8});
    } else if (op == "apply") {
        Rows rows{};
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            rows[i] = std::atoi(Arg(args, i + 2).c_str());
        outcome = ApplyButtonsToCodeplug(ButtonChoices(rows), Arg(args, 1));
        unchanged = !outcome.changed;
    } else {
        return 2;
    }
    std::printf("failure=%d changed=%d unchanged=%d errno=%d\n", int(outcome.failure),
                int(outcome.changed), int(unchanged), outcome.error.systemCode);
    return 0;
}

#ifndef _WIN32
// Runs the probe under strace with `straceArgs`; its output line, or the
// reason it gave none.
std::string StraceProbe(const std::vector<std::string>& straceArgs,
                        const std::vector<std::string>& probeArgs) {
    std::vector<std::string> argv{"strace", "-f", "-qq"};
    argv.insert(argv.end(), straceArgs.begin(), straceArgs.end());
    argv.push_back(ProgramFile());
    argv.push_back("--probe");
    argv.insert(argv.end(), probeArgs.begin(), probeArgs.end());
    // LeakSanitizer cannot run under a tracer; this process checks for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ProgramResult result =
        RunProgram(argv, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
    if (!result.exited || result.status != 0)
        return "probe failed: " + result.err;
    std::string out = result.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The lines of a text, without empty ones at the end.
std::vector<std::string> Lines(const Bytes& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}
#endif

// A document that has loaded `file`, holding the default slot codes.
void loadKnown(CCodeplugDocument& doc, const std::string& file) {
    VERIFY(WriteFile(file, MakeCodeplug()));
    const Outcome outcome = doc.LoadCodeplug(file);
    VERIFY(outcome.Ok());
    COMPARE(doc.Choices().Rows(), (Rows{1, 3, 2, 4}));
}

struct MakeFileTitleRow {
    const char* tag;
    std::string path;
    std::string title;
};
const MakeFileTitleRow MAKE_FILE_TITLE_DATA[] = {
    {"windows path", "C:\\Radio\\Home.rdt", "Home.rdt"},
    {"dotted folder", "C:\\Old.Dir\\Home", "Home"},
    {"posix path", "/home/op/radios/club.rdt", "club.rdt"},
    {"drive only", "C:Home.rdt", "Home.rdt"},
    {"bare name", "Home", "Home"},
};

struct FailedLoadRow {
    const char* tag;
    std::string name;
    std::optional<Bytes> contents; // none: no such file
    int failure;
    int cause;
    std::uint64_t length;
};
const FailedLoadRow FAILED_LOAD_CHANGES_NOTHING_DATA[] = {
    {"missing", "missing.rdt", std::nullopt, int(Failure::open), int(FileCause::fileNotFound), 0},
    {"one byte short", "short.rdt", MakeCodeplug({}, CODEPLUG_SIZE - 1), int(Failure::notValid), 0,
     262708},
    {"one byte long", "long.rdt", MakeCodeplug({}, CODEPLUG_SIZE + 1), int(Failure::notValid), 0,
     262710},
    {"empty file", "empty.rdt", Bytes{}, int(Failure::notValid), 0, 0},
    {"missing folder", "nowhere/x.rdt", std::nullopt, int(Failure::open), int(FileCause::badPath),
     0},
};

#ifndef _WIN32
struct FailedReadRow {
    const char* tag;
    std::string op;
    std::string inject;
    std::string expected;
};
std::string Line(Failure f, int err) {
    return "failure=" + std::to_string(int(f)) +
           " changed=1 unchanged=1 errno=" + std::to_string(err);
}
const FailedReadRow FAILED_READS_CHANGE_NOTHING_DATA[] = {
    {"codeplug read delivers nothing", "load", "pread64:retval=0", Line(Failure::readError, 0)},
    {"codeplug read fails", "load", "pread64:error=EIO", Line(Failure::io, EIO)},
    {"codeplug open fails", "load", "openat:error=EMFILE", Line(Failure::open, EMFILE)},
    {"settings read delivers nothing", "loadsettings", "pread64:retval=0",
     Line(Failure::readError, 0)},
    {"settings read fails", "loadsettings", "pread64:error=EIO", Line(Failure::io, EIO)},
};
#endif

struct ApplyRow {
    const char* tag;
    Rows rows;
    Bytes before;
    Bytes after;
    bool changed;
};
const ApplyRow APPLY_DATA[] = {
    {"all four", Rows{30, 31, 32, 0}, MakeCodeplug(), MakeCodeplug({0x56, 0x57, 0x58, 0x00}), true},
    {"one slot, the rest kept", Rows{ROW_DONT_CHANGE, ROW_DONT_CHANGE, 23, ROW_DONT_CHANGE},
     MakeCodeplug({0x20, 0xFF, 0x01, 0xFE}), MakeCodeplug({0x20, 0xFF, 0x26, 0xFE}), true},
    {"nothing to change", ALL_DONT_CHANGE, MakeCodeplug(), MakeCodeplug(), false},
    {"codes already there", Rows{1, 3, 2, ROW_DONT_CHANGE}, MakeCodeplug(), MakeCodeplug(), false},
};

struct ApplyFailureRow {
    const char* tag;
    std::string name;
    std::optional<Bytes> contents; // none: no such file
    int failure;
    std::uint64_t length;
};
const ApplyFailureRow APPLY_FAILURES_DATA[] = {
    {"short", "a-short.rdt", MakeCodeplug({}, CODEPLUG_SIZE - 1), int(Failure::notValid), 262708},
    {"long", "a-long.rdt", MakeCodeplug({}, CODEPLUG_SIZE + 100), int(Failure::notValid), 262809},
    {"settings file", "a.dat", Bytes{0x01, 0x02, 0x03, 0x04}, int(Failure::notValid), 4},
    {"missing", "a-missing.rdt", std::nullopt, int(Failure::open), 0},
};

} // namespace

TEST_CASE(initTestCase) {
    VERIFY(Dir().IsValid());
}

TEST_CASE(makeFileTitle) {
    check::ForEachRow(MAKE_FILE_TITLE_DATA, [](const MakeFileTitleRow& data) {
        COMPARE(MakeFileTitle(data.path), data.title);
    });
}

// Bytes 01 02 03 04 at 8999..9002 show in screen order: top short,
// bottom short, top long, bottom long.
TEST_CASE(loadShowsTheSlotsInScreenOrder) {
    CCodeplugDocument doc;
    VERIFY(!doc.IsModified());
    const std::string file = path("known.rdt");
    VERIFY(WriteFile(file, MakeCodeplug()));
    const Outcome outcome = doc.LoadCodeplug(file);
    VERIFY(outcome.Ok());
    COMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugLoaded));
    VERIFY(!outcome.HasUnknownSlots());
    COMPARE(doc.Choices().Rows(), (Rows{1, 3, 2, 4}));
    COMPARE(doc.Choices().Row(Slot::TopLong), 2);
    COMPARE(doc.Choices().Row(Slot::BottomShort), 3);
    COMPARE(ImageOf(doc), MakeCodeplug());
    COMPARE(doc.Path(), file);
    VERIFY(!doc.IsModified());
}

// A byte the catalogue does not hold is reported and shown as
// "-- Don't Change! --", so saving and applying keep it.
TEST_CASE(unknownBytesAreReportedAndKept) {
    const std::string file = path("unknown.rdt");
    const Bytes original = MakeCodeplug({0x01, 0x03, 0x20, 0xFF});
    VERIFY(WriteFile(file, original));
    CCodeplugDocument doc;
    const Outcome outcome = doc.LoadCodeplug(file);
    VERIFY(outcome.Ok());
    COMPARE(outcome.unknownSlots, (std::array<bool, 4>{false, false, true, true}));
    COMPARE(doc.Choices().Rows(), (Rows{1, 3, ROW_DONT_CHANGE, ROW_DONT_CHANGE}));
    COMPARE(doc.Path(), file);

    doc.SetChoice(Slot::TopShort, 30); // Zone +
    const std::string saved = path("unknown-saved.rdt");
    VERIFY(doc.SaveCodeplug(saved).Ok());
    COMPARE(ReadFile(saved), MakeCodeplug({0x56, 0x03, 0x20, 0xFF}));

    const std::string target = path("unknown-target.rdt");
    VERIFY(WriteFile(target, MakeCodeplug({0x05, 0x06, 0x07, 0x08})));
    VERIFY(doc.ApplyButtonsToCodeplug(target).Ok());
    COMPARE(ReadFile(target), MakeCodeplug({0x56, 0x03, 0x07, 0x08}));
}

TEST_CASE(failedLoadChangesNothing) {
    check::ForEachRow(FAILED_LOAD_CHANGES_NOTHING_DATA, [](const FailedLoadRow& data) {
        CCodeplugDocument doc;
        const std::string known = path("before.rdt");
        loadKnown(doc, known);
        doc.SetChoice(Slot::BottomLong, 9);
        const ButtonChoices choices = doc.Choices();

        const std::string file = path(data.name);
        if (data.contents)
            VERIFY(WriteFile(file, *data.contents));
        const Outcome outcome = doc.LoadCodeplug(file);
        COMPARE(int(outcome.failure), data.failure);
        COMPARE(int(outcome.error.cause), data.cause);
        COMPARE(outcome.length, data.length);
        VERIFY(!outcome.notice);
        VERIFY(doc.Choices() == choices);
        COMPARE(ImageOf(doc), MakeCodeplug());
        COMPARE(doc.Path(), known);
        VERIFY(doc.IsModified());
    });
}

// Failures that need a read to go wrong: strace makes the system call
// fail (or deliver nothing) for the probe process.
TEST_CASE_NEEDING(failedReadsChangeNothing, "strace") {
#ifdef _WIN32
    SKIP("strace makes the reads fail: POSIX systems only");
#else
    if (!HaveProgram("strace"))
        SKIP("strace is not installed: no way to make a read fail on a real file");
    check::ForEachRow(FAILED_READS_CHANGE_NOTHING_DATA, [](const FailedReadRow& data) {
        const std::string known = path("probe-known.rdt");
        VERIFY(WriteFile(known, MakeCodeplug()));
        std::string target;
        std::vector<std::string> args{data.op};
        if (data.op == "load") {
            target = path("probe-target.rdt");
            VERIFY(WriteFile(target, MakeCodeplug({0x05, 0x06, 0x07, 0x08})));
            args.insert(args.end(), {known, target});
        } else {
            target = path("probe-target.dat");
            VERIFY(WriteFile(target, Bytes{0x01, 0x02, 0x03, 0x04}));
            args.push_back(target);
        }
        // -P limits the fault to calls on the target.
        COMPARE(StraceProbe({"-o", "/dev/null", "-P", target, "-e", "inject=" + data.inject}, args),
                data.expected);
    });
#endif
}

TEST_CASE(saveWithDontChangeCopiesTheLoadedFile) {
    CCodeplugDocument doc;
    const std::string file = path("copy-src.rdt");
    VERIFY(WriteFile(file, MakeCodeplug({0x58, 0x00, 0x26, 0x15})));
    VERIFY(doc.LoadCodeplug(file).Ok());
    doc.SetChoices(ButtonChoices(ALL_DONT_CHANGE));
    const std::string copy = path("copy-dst.rdt");
    const Outcome outcome = doc.SaveCodeplug(copy);
    VERIFY(outcome.Ok());
    COMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugWritten));
    COMPARE(ReadFile(copy), ReadFile(file));
    COMPARE(doc.Path(), copy);
}

// IsModified follows the choices against the codeplug as last loaded or
// saved; settings loaded over a codeplug count as a change.
TEST_CASE(modifiedFollowsTheChoices) {
    CCodeplugDocument doc;
    doc.SetChoice(Slot::TopShort, 5);
    VERIFY(!doc.IsModified()); // no codeplug yet

    const std::string file = path("modified.rdt");
    loadKnown(doc, file);
    VERIFY(!doc.IsModified());
    doc.SetChoice(Slot::TopLong, 30);
    VERIFY(doc.IsModified());
    doc.SetChoice(Slot::TopLong, 2); // back to what the file holds
    VERIFY(!doc.IsModified());

    doc.SetChoice(Slot::TopLong, 30);
    const std::string saved = path("modified-saved.rdt");
    VERIFY(doc.SaveCodeplug(saved).Ok());
    VERIFY(!doc.IsModified());
    // Only the changed slot differs from the loaded file.
    Bytes expected = MakeCodeplug();
    expected[SLOT_TOP_LONG.value] = 0x56;
    COMPARE(ReadFile(saved), expected);
    COMPARE(ImageOf(doc), expected);

    const std::string settings = path("modified.dat");
    VERIFY(WriteFile(settings, Bytes{0x00, 0x00, 0x00, 0x00}));
    VERIFY(doc.LoadButtonSettings(settings).Ok());
    VERIFY(doc.IsModified());
    COMPARE(doc.Path(), saved); // a settings load keeps the codeplug's path
    VERIFY(doc.LoadCodeplug(saved).Ok());
    VERIFY(!doc.IsModified());
}

// A failed save keeps the path and the modified state; the slots stored
// into the image stay there.
TEST_CASE(failedSaveKeepsTheDocument) {
    CCodeplugDocument doc;
    const std::string file = path("failsave.rdt");
    loadKnown(doc, file);
    doc.SetChoice(Slot::TopShort, 30);
    const Outcome outcome = doc.SaveCodeplug(path("no-folder/x.rdt"));
    COMPARE(outcome.failure, Failure::open);
    COMPARE(outcome.error.cause, FileCause::badPath);
    VERIFY(doc.IsModified());
    COMPARE(doc.Path(), file);
    COMPARE(int(doc.Codeplug().At(SLOT_TOP_SHORT.value)), 0x56);
    COMPARE(ReadFile(file), MakeCodeplug());
}

// Apply needs no loaded codeplug and leaves the document alone.
TEST_CASE(apply) {
    check::ForEachRow(APPLY_DATA, [](const ApplyRow& data) {
        const std::string file = path("apply.rdt");
        VERIFY(WriteFile(file, data.before));
        // An old time stamp, so that a write would show even within a second.
        namespace fs = std::filesystem;
        const fs::file_time_type old = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds(std::chrono::seconds(1000000000)));
        std::error_code ec;
        fs::last_write_time(file, old, ec);
        VERIFY(!ec);

        CCodeplugDocument doc;
        doc.SetChoices(ButtonChoices(data.rows));
        const Outcome outcome = doc.ApplyButtonsToCodeplug(file);
        VERIFY(outcome.Ok());
        COMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugModified));
        COMPARE(outcome.changed, data.changed);
        COMPARE(ReadFile(file), data.after);
        COMPARE(fs::last_write_time(file) == old, !data.changed);
        VERIFY(doc.Path().empty());
        COMPARE(ImageOf(doc), Bytes(CODEPLUG_SIZE, 0));
    });
}

// What apply asks of the system: one 4-byte write at 8999 when something
// changes, no write at all otherwise.
TEST_CASE_NEEDING(applyWritesOnceOrNotAtAll, "strace") {
#ifdef _WIN32
    SKIP("strace watches the writes: POSIX systems only");
#else
    if (!HaveProgram("strace"))
        SKIP("strace is not installed: cannot watch the writes");
    const std::string file = path("apply-trace.rdt");
    const std::string log = path("apply-trace.log");
    const std::vector<std::string> watch{
        "-o", log, "-P", file, "-e", "trace=write,pwrite64,writev,pwritev,pwritev2"};

    VERIFY(WriteFile(file, MakeCodeplug()));
    COMPARE(StraceProbe(watch, {"apply", file, "1", "3", "2", "33"}),
            std::string("failure=0 changed=0 unchanged=1 errno=0"));
    COMPARE(ReadFile(log), Bytes());

    COMPARE(StraceProbe(watch, {"apply", file, "30", "33", "31", "0"}),
            std::string("failure=0 changed=1 unchanged=0 errno=0"));
    // In file order: 8999 Zone +, 9000 Zone -, 9001 kept, 9002 Unassigned.
    const std::vector<std::string> calls = Lines(ReadFile(log));
    COMPARE(calls.size(), std::size_t(1));
    const std::string& call = calls[0];
    VERIFY2(call.find("pwrite64(") != std::string::npos &&
                call.find("\"VW\\3\\0\", 4, 8999)") != std::string::npos && call.size() >= 3 &&
                call.compare(call.size() - 3, 3, "= 4") == 0,
            call);
    COMPARE(ReadFile(file), MakeCodeplug({0x56, 0x03, 0x57, 0x00}));
#endif
}

TEST_CASE(applyFailures) {
    check::ForEachRow(APPLY_FAILURES_DATA, [](const ApplyFailureRow& data) {
        const std::string file = path(data.name);
        if (data.contents)
            VERIFY(WriteFile(file, *data.contents));
        const Outcome outcome = ApplyButtonsToCodeplug(ButtonChoices({30, 30, 30, 30}), file);
        COMPARE(int(outcome.failure), data.failure);
        COMPARE(outcome.length, data.length);
        VERIFY(!outcome.notice);
        if (data.contents)
            COMPARE(ReadFile(file), *data.contents);
        else
            VERIFY(!FileExists(file));
    });
}

// A batch's applies wait for one flush of their file system, and the
// files are free for others while they wait.
TEST_CASE(groupedApplyFlushesLaterAndLetsGo) {
    const std::string first = path("group-1.rdt");
    const std::string second = path("group-2.rdt");
    VERIFY(WriteFile(first, MakeCodeplug()));
    VERIFY(WriteFile(second, MakeCodeplug()));
    CSyncGroup group;
    for (const std::string& file : {first, second})
        VERIFY(ApplyButtonsToCodeplug(ButtonChoices({5, 5, 5, 5}), file, &group).Ok());
#ifdef _WIN32
    // Share modes hold between any two handles, in one process as in two.
    CFile other;
    const std::string lockedByOthers = other.Open(first, CFile::Mode::readWrite) ? "held" : "free";
#else
    const std::string lockedByOthers = RunInChild([&] {
        const int fd = ::open(first.c_str(), O_RDWR);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "free" : "held";
    });
#endif
    COMPARE(lockedByOthers, std::string("free"));
    VERIFY(!group.Commit());
    COMPARE(SlotCodesOf(ReadFile(second)), (SlotCodes{0x05, 0x05, 0x05, 0x05}));
}

// A file of a codeplug's length without the codeplug prefix loads (with a
// flag for a warning) but is patched only when the caller says so.
TEST_CASE(onlyCodeplugsArePatched) {
    const std::string file = path("firmware.rdt");
    Bytes firmware = MakeCodeplug();
    std::memcpy(firmware.data() + 11, "Tarjet", 6);
    VERIFY(WriteFile(file, firmware));
    CCodeplugDocument doc;
    const Outcome loaded = doc.LoadCodeplug(file);
    VERIFY(loaded.Ok());
    VERIFY(!loaded.looksLikeCodeplug);
    VERIFY(!doc.LooksLikeCodeplug());

    doc.SetChoices(ButtonChoices({5, 5, 5, 5}));
    const Outcome refused = doc.ApplyButtonsToCodeplug(file);
    COMPARE(refused.failure, Failure::notValid);
    VERIFY(!refused.looksLikeCodeplug);
    COMPARE(ReadFile(file), firmware);
    VERIFY(doc.ApplyButtonsToCodeplug(file, Patch::anyFile).Ok());
    COMPARE(SlotCodesOf(ReadFile(file)), (SlotCodes{0x05, 0x05, 0x05, 0x05}));

    VERIFY(WriteFile(file, MakeCodeplug()));
    VERIFY(doc.LoadCodeplug(file).looksLikeCodeplug);
    VERIFY(doc.LooksLikeCodeplug());
}

// The start of a file of any length, read to ask before replacing it.
TEST_CASE(readCodeplugPrefix) {
    const std::string file = path("probed.bin");
    const Bytes codeplug = MakeCodeplug();
    struct Case {
        Bytes bytes;
        bool looksLikeCodeplug;
    };
    const Case cases[] = {
        {codeplug, true},
        {Bytes(codeplug.begin(), codeplug.begin() + CODEPLUG_PREFIX_SIZE), true},
        {Bytes(codeplug.begin(), codeplug.begin() + CODEPLUG_PREFIX_SIZE - 1), false},
        {Bytes(), false},
        {Bytes{'n', 'o', 't', 'e', 's'}, false},
    };
    for (const Case& c : cases) {
        VERIFY(WriteFile(file, c.bytes));
        const Outcome probe = ReadCodeplugPrefix(file);
        VERIFY(probe.Ok());
        COMPARE(probe.looksLikeCodeplug, c.looksLikeCodeplug);
        COMPARE(probe.stamp.size, static_cast<std::uint64_t>(c.bytes.size()));
    }
    const Outcome missing = ReadCodeplugPrefix(path("nothing-here.rdt"));
    COMPARE(missing.failure, Failure::open);
    COMPARE(missing.error.cause, FileCause::fileNotFound);
}

// The document knows which file it loaded or saved and what it held; a save
// told what it may replace asks the file it holds locked, right before the
// write, and a refusal writes nothing and says what it found.
TEST_CASE(saveReplacesOnlyWhatItWasToldTo) {
    const std::string file = path("watched.rdt");
    CCodeplugDocument doc;
    VERIFY(!doc.Identity());
    VERIFY(WriteFile(file, MakeCodeplug()));
    VERIFY(doc.LoadCodeplug(file).Ok());
    VERIFY(doc.Identity());
    COMPARE(doc.Identity()->stamp.size, std::uint64_t(CODEPLUG_SIZE));
#ifndef _WIN32
    struct stat st {};
    VERIFY(::stat(file.c_str(), &st) == 0);
    const FileStamp& stamp = doc.Identity()->stamp;
    COMPARE(stamp.device, std::uint64_t(st.st_dev));
    COMPARE(stamp.inode, std::uint64_t(st.st_ino));
    COMPARE(stamp.mtimeNs, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);

    // Touched: the same bytes, nothing to refuse.
    const timespec later[2] = {{2000000000, 5}, {2000000000, 5}};
    VERIFY(::utimensat(AT_FDCWD, file.c_str(), later, 0) == 0);
#endif
    DiskCheck check;
    VERIFY(doc.SaveCodeplug(file, doc.OwnFile(), &check).Ok());
    COMPARE(check.change, DiskChange::none);

    // Another program patches it: refused and untouched, with what it holds.
    VERIFY(ApplyButtonsToCodeplug(ButtonChoices({5, 5, 5, 5}), file).Ok());
    const Bytes theirs = ReadFile(file);
    doc.SetChoice(Slot::TopShort, 9);
    Outcome refused = doc.SaveCodeplug(file, doc.OwnFile(), &check);
    COMPARE(refused.failure, Failure::open);
    COMPARE(int(refused.error.refusal), int(FileRefusal::changed));
    COMPARE(check.change, DiskChange::changed);
    COMPARE(check.found.stamp.size, std::uint64_t(CODEPLUG_SIZE));
    COMPARE(ReadFile(file), theirs);
    VERIFY(doc.IsModified());

    // Told to replace exactly what it found: written. Changed once more
    // after that: refused again.
    Replaceable agreed = doc.OwnFile();
    agreed.bytes = check.found;
    VERIFY(WriteFile(file, MakeCodeplug({}, CODEPLUG_SIZE)));
    COMPARE(int(doc.SaveCodeplug(file, agreed, &check).error.refusal), int(FileRefusal::changed));
    agreed.bytes = check.found;
    const Outcome saved = doc.SaveCodeplug(file, agreed, &check);
    VERIFY(saved.Ok());
    VERIFY(doc.Identity()->stamp == saved.stamp);
    COMPARE(ReadFile(file)[SLOT_FACTS[0].offset.value], std::uint8_t(FunctionCodeAt(9)));

    // Gone: made again.
    VERIFY(std::filesystem::remove(file));
    VERIFY(doc.SaveCodeplug(file, doc.OwnFile()).Ok());

    // A file where there was none is not replaced.
    const std::string other = path("appeared.rdt");
    VERIFY(WriteFile(other, std::string_view("notes\n")));
    refused = doc.SaveCodeplug(other, Replaceable{false, true, {}}, &check);
    COMPARE(int(refused.error.refusal), int(FileRefusal::appeared));
    COMPARE(check.change, DiskChange::appeared);
    COMPARE(ReadFile(other), Bytes({'n', 'o', 't', 'e', 's', '\n'}));

    // Any codeplug may be replaced; another file only as it was agreed to.
    refused = doc.SaveCodeplug(other, Replaceable{true, true, {}}, &check);
    COMPARE(int(refused.error.refusal), int(FileRefusal::notCodeplug));
    COMPARE(check.change, DiskChange::notCodeplug);
    COMPARE(check.found.stamp.size, std::uint64_t(6));
    const Replaceable notes{true, true, check.found};
    VERIFY(WriteFile(other, std::string_view("other notes\n")));
    COMPARE(int(doc.SaveCodeplug(other, notes, &check).error.refusal),
            int(FileRefusal::notCodeplug));
    VERIFY(WriteFile(other, std::string_view("notes\n")));
    VERIFY(doc.SaveCodeplug(other, notes, &check).Ok());
    COMPARE(ReadFile(other).size(), CODEPLUG_SIZE);
    VERIFY(WriteFile(other, MakeCodeplug({}, CODEPLUG_SIZE)));
    VERIFY(doc.SaveCodeplug(other, Replaceable{true, true, {}}).Ok());
}

// ReadSlotCodes reads the slots under the load's length rule.
TEST_CASE(readSlotCodes) {
    const std::string file = path("slots.rdt");
    VERIFY(WriteFile(file, MakeCodeplug({0x26, 0x0F, 0x58, 0xFF})));
    SlotCodes codes{};
    Outcome outcome = ReadSlotCodes(file, codes);
    VERIFY(outcome.Ok());
    COMPARE(codes, (SlotCodes{0x26, 0x0F, 0x58, 0xFF}));
    COMPARE(outcome.unknownSlots, (std::array<bool, 4>{false, true, false, true}));

    VERIFY(WriteFile(file, MakeCodeplug({}, 9001)));
    outcome = ReadSlotCodes(file, codes);
    COMPARE(outcome.failure, Failure::notValid);
    COMPARE(outcome.length, 9001ull);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return RunProbe(std::vector<std::string>(argv + 2, argv + argc));
    return check::Run(argc, argv);
}
