// SPDX-License-Identifier: GPL-3.0-or-later
// The 4-byte button settings file: what a save writes, which files a load
// takes, and that a load that refuses a file changes nothing.
#include "check.h"
#include "fixtures.h"

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace fixture;

namespace {

using Rows = std::array<int, 4>; // in SLOT_ORDER

const Rows SENTINEL = {5, 6, 7, 8};

const TemporaryDir& Dir() {
    static const TemporaryDir dir;
    return dir;
}
std::string path(const std::string& name) {
    return Dir().FilePath(name);
}

struct SaveRow {
    const char* tag;
    Rows rows;
    Bytes bytes;
};
const SaveRow SAVE_WRITES_ROWS_IN_SCREEN_ORDER_DATA[] = {
    {"four functions", Rows{1, 2, 3, 4}, Bytes{0x01, 0x02, 0x03, 0x04}},
    {"top long kept", Rows{0, 0, ROW_DONT_CHANGE, 0}, Bytes{0x00, 0x00, 0x21, 0x00}},
    {"both ends", Rows{32, 0, 33, 31}, Bytes{0x20, 0x00, 0x21, 0x1f}},
};

struct LoadRow {
    const char* tag;
    Bytes bytes;
    int failure;
    Rows rows; // what the choices hold afterwards
};
const LoadRow LOAD_DATA[] = {
    {"rows and no selection", Bytes{0x00, 0x21, 0x05, 0xff}, int(Failure::none), Rows{0, 33, 5, 0}},
    {"last function", Bytes{0x20, 0x20, 0x20, 0x20}, int(Failure::none), Rows{32, 32, 32, 32}},
    // Anything else means the file is not ours: refused whole.
    {"34", Bytes{0x01, 0x02, 0x22, 0x04}, int(Failure::notValid), SENTINEL},
    {"0xC8", Bytes{0xc8, 0x00, 0x00, 0x00}, int(Failure::notValid), SENTINEL},
    {"0xFE", Bytes{0x00, 0x00, 0x00, 0xfe}, int(Failure::notValid), SENTINEL},
    {"empty", Bytes{}, int(Failure::notValid), SENTINEL},
    {"3 bytes", Bytes{0x01, 0x02, 0x03}, int(Failure::notValid), SENTINEL},
    {"5 bytes", Bytes{0x01, 0x02, 0x03, 0x04, 0x05}, int(Failure::notValid), SENTINEL},
    {"a codeplug", MakeCodeplug(), int(Failure::notValid), SENTINEL},
};

} // namespace

TEST_CASE(initTestCase) {
    VERIFY(Dir().IsValid());
}

TEST_CASE(saveWritesRowsInScreenOrder) {
    check::ForEachRow(SAVE_WRITES_ROWS_IN_SCREEN_ORDER_DATA, [](const SaveRow& data) {
        const std::string file = path("save.dat");
        // An existing longer file is replaced, not patched.
        VERIFY(WriteFile(file, "0123456789"));
        const Outcome outcome = SaveButtonSettings(ButtonChoices(data.rows), file);
        VERIFY(outcome.Ok());
        COMPARE(outcome.notice, std::optional<Notice>(Notice::SettingsWritten));
        COMPARE(ReadFile(file), data.bytes);

        ButtonChoices loaded = ButtonChoices(SENTINEL);
        VERIFY(LoadButtonSettings(file, loaded).Ok());
        COMPARE(loaded.Rows(), data.rows);
    });
}

TEST_CASE(load) {
    check::ForEachRow(LOAD_DATA, [](const LoadRow& data) {
        const std::string file = path("load.dat");
        VERIFY(WriteFile(file, data.bytes));
        ButtonChoices choices = ButtonChoices(SENTINEL);
        const Outcome outcome = LoadButtonSettings(file, choices);
        COMPARE(int(outcome.failure), data.failure);
        COMPARE(choices.Rows(), data.rows);
        if (outcome.Ok()) {
            COMPARE(outcome.notice, std::optional<Notice>(Notice::SettingsLoaded));
        } else {
            VERIFY(!outcome.notice);
            COMPARE(outcome.length, std::uint64_t(data.bytes.size()));
        }
        COMPARE(ReadFile(file), data.bytes);
    });
}

// A save asks the file it is about to replace by the same rule as a load,
// through the reader the save gives it.
TEST_CASE(checkBeforeReplace) {
    const auto oldFile = [](const Bytes& bytes, std::uint64_t statSize) {
        FileStamp stamp;
        stamp.size = statSize;
        return OldFile(
            stamp,
            [bytes](std::uint64_t offset, void* buffer, std::size_t count,
                    std::size_t& done) -> FileError {
                done =
                    offset < bytes.size() ? std::min<std::size_t>(count, bytes.size() - offset) : 0;
                std::copy_n(bytes.begin() + std::ptrdiff_t(offset < bytes.size() ? offset : 0),
                            done, static_cast<std::uint8_t*>(buffer));
                return {};
            });
    };
    check::ForEachRow(LOAD_DATA, [&](const LoadRow& data) {
        const Outcome outcome = CheckButtonSettings(oldFile(data.bytes, data.bytes.size()));
        COMPARE(int(outcome.failure), data.failure);
        if (!outcome.Ok())
            COMPARE(outcome.length, std::uint64_t(data.bytes.size()));
    });
    // Grown behind the lock after its length was taken: not a settings file.
    const Outcome grown = CheckButtonSettings(oldFile(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}, 4));
    COMPARE(grown.failure, Failure::notValid);
    COMPARE(grown.length, std::uint64_t(5));
    // A file that cannot be read cannot be called one either.
    FileStamp four;
    four.size = 4;
    const Outcome unreadable = CheckButtonSettings(OldFile(four));
    COMPARE(unreadable.failure, Failure::io);
    COMPARE(int(unreadable.error.refusal), int(FileRefusal::unreadable));
}

TEST_CASE(openFailuresChangeNothing) {
    ButtonChoices choices = ButtonChoices(SENTINEL);
    const Outcome missing = LoadButtonSettings(path("missing.dat"), choices);
    COMPARE(missing.failure, Failure::open);
    COMPARE(missing.error.cause, FileCause::fileNotFound);
    COMPARE(missing.error.ReportText(), path("missing.dat") + " non trovato.");
    COMPARE(choices.Rows(), SENTINEL);

    const Outcome badPath = SaveButtonSettings(choices, path("nowhere/x.dat"));
    COMPARE(badPath.failure, Failure::open);
    COMPARE(badPath.error.cause, FileCause::badPath);
    VERIFY(!FileExists(path("nowhere")));
}

// A file cut short by someone else between the open and the read: the
// read says how much it got, and never makes up the rest. (POSIX locks are
// advisory, so another descriptor can cut it; Windows share modes keep
// every other writer out.)
TEST_CASE(fileShrinksDuringTheRead) {
#ifdef _WIN32
    SKIP("no other program can write a file a reader holds on Windows");
#else
    const std::string file = path("shrinks.dat");
    VERIFY(WriteFile(file, Bytes{0x01, 0x02, 0x03, 0x04}));
    CFile reader;
    VERIFY(!reader.Open(file, CFile::Mode::read));
    COMPARE(reader.GetLength(), 4ull);
    // Locks are advisory: truncating through another descriptor works.
    const int other = ::open(file.c_str(), O_WRONLY);
    VERIFY(other >= 0);
    COMPARE(::ftruncate(other, 2), 0);
    ::close(other);

    unsigned char bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    std::size_t done = 99;
    VERIFY(!reader.ReadAt(0, bytes, sizeof bytes, done));
    COMPARE(done, std::size_t(2));
    COMPARE(bytes[1], 0x02);
    COMPARE(bytes[2], 0xAA); // untouched, not zeroed
    done = 99;
    VERIFY(!reader.ReadAt(4, bytes, sizeof bytes, done));
    COMPARE(done, std::size_t(0));
    VERIFY(!reader.Close());
#endif
}

// Loaded settings applied to a codeplug: the code of the row in byte
// 0, 1, 2, 3 lands at 8999, 9001, 9000, 9002; row 33 writes nothing.
TEST_CASE(loadThenApply) {
    const std::string settings = path("club.dat");
    VERIFY(WriteFile(settings, Bytes{0x1e, 0x21, 0x17, 0x00}));
    CCodeplugDocument doc;
    VERIFY(doc.LoadButtonSettings(settings).Ok());
    VERIFY(doc.Path().empty());
    const std::string target = path("radio.rdt");
    VERIFY(WriteFile(target, MakeCodeplug({0x01, 0x02, 0x03, 0x04})));
    const Outcome outcome = doc.ApplyButtonsToCodeplug(target);
    VERIFY(outcome.Ok());
    VERIFY(outcome.changed);
    // Rows 30, 33, 23, 0: Zone +, kept, 1750 Hz tone, Unassigned.
    COMPARE(ReadFile(target), MakeCodeplug({0x56, 0x02, 0x26, 0x00}));
}

QUORVEL_TEST_MAIN()
