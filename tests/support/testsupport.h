// SPDX-License-Identifier: GPL-3.0-or-later
// Shared fixtures for the tests: codeplug files with recognisable contents,
// small file helpers, and child processes that hold a lock, run as another
// user or under tighter limits.
#pragma once

#include "codeplug.h"
#include "fixtures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QObject;

#ifndef _WIN32
#include <sys/types.h>
#endif

using fixture::DEFAULT_SLOT_CODES;

// The test functions that need root or strace (fixture::MissingNeed), each
// with the needs of a CTest entry it runs in; a function may run in several
// (its data rows then depend on SelectedNeedsInclude).
using FunctionNeeds = std::vector<std::pair<const char*, const char*>>;

// QTest::qExec for the functions that need exactly what QUORVEL_TEST_NEEDS
// names (nothing, when it is unset), all others left to their own entries;
// fixture::SKIP_EXIT_CODE without running any when a need is missing.
// Functions named on the command line run as QtTest runs them.
int RunTests(QObject& test, int argc, char** argv, const FunctionNeeds& needs);

// Whether this run is for cases that need `need`.
bool SelectedNeedsInclude(const char* need);

// fixture::MakeCodeplug as a QByteArray: the DFU file prefix, recognisable
// bytes, `codes` in the slots in SLOT_ORDER.
QByteArray MakeCodeplug(const SlotCodes& codes = DEFAULT_SLOT_CODES,
                        qsizetype size = CODEPLUG_SIZE);

// The four slot codes of an image, in SLOT_ORDER.
SlotCodes SlotCodesOf(const QByteArray& image);

// `image` with every slot byte set to zero: two images that agree here differ
// at most in their slots.
QByteArray WithoutSlots(QByteArray image);

bool WriteFile(const QString& path, const QByteArray& data);
// The whole file, or an empty array when it cannot be read.
QByteArray ReadFile(const QString& path);
inline std::string Std(const QString& s) {
    return s.toStdString();
}

// Names of the save's temporary files (".quorvel-save-*") in `dir`.
QStringList TemporaryFilesIn(const QString& dir);

#ifndef _WIN32
// Runs `body` in a forked child and returns what it returned, or
// "child failed" when the child did not exit normally.
QString RunInChild(const std::function<std::string()>& body);

// In a child: becomes `uid` with primary group `gid` and exactly the
// supplementary `groups`. True on success.
bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {});

// A second process holding a flock on a file (or, with `create`, on a new file
// it makes first) until the holder is released or destroyed.
class LockHolder {
public:
    enum class Kind { shared, exclusive };
    LockHolder(const QString& path, Kind kind, bool create = false);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return m_locked; }
    // Lets the child go and waits for it.
    void release();

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// A folder under /tmp or /var/tmp whose file system takes "user." extended
// attributes, or an empty string when neither does.
QString UserXattrCapableRoot();

// Whether `program` is found on the PATH.
bool HaveProgram(const QString& program);

// quorvel-cli's words for the system error `code`: it never sets a locale,
// so the C library speaks to it in its untranslated "C" locale, whatever
// the user's (and this test's) locale is.
QString CliSystemWords(int code);
#endif
