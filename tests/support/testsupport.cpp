// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMultiMap>
#include <QObject>
#include <QTest>

#include <cstdio>

#ifndef _WIN32
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

// Collects the class's test functions from its meta-object and checks that every name in `needs`
// is one of them. An explicit command line then goes to QtTest untouched; otherwise it builds an
// argument list of just the functions whose needs match the selected ones. With nothing selected,
// only functions absent from `needs` run; with "root" selected, only those listed with "root" run.
int RunTests(QObject& test, int argc, char** argv, const FunctionNeeds& needs) {
    // QtTest's test functions: private slots without arguments, less its
    // own hooks and the data functions.
    const QMetaObject* meta = test.metaObject();
    QList<QByteArray> functions;
    // Starting at methodOffset leaves out every method declared in a base class, so only the test
    // class's own slots count.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase" ||
            name == "cleanupTestCase" || name == "init" || name == "cleanup")
            continue;
        functions << name;
    }
    QMultiMap<QByteArray, std::string> needsOf;
    // A misspelt name in the needs list fails the whole run before any test, so an entry cannot
    // silently stop matching.
    for (const auto& [function, need] : needs) {
        if (!functions.contains(function)) {
            std::fprintf(stderr, "FAIL!  : the needs list names %s, which is no test function\n",
                         function);
            return 1;
        }
        needsOf.insert(function, fixture::NormalNeeds(need));
    }
    // Any argument, whether a function name or an option, means QtTest's own selection applies and
    // the needs are not consulted.
    if (argc > 1)
        return QTest::qExec(&test, argc, argv);

    const std::string selected = fixture::SelectedNeeds();
    // When the selected need is missing on this machine, no function runs. Any exit code other
    // than SKIP_EXIT_CODE is reported as a failure.
    if (!selected.empty()) {
        const std::string missing = fixture::MissingNeed(selected);
        if (!missing.empty()) {
            std::printf("SKIP   : %s, the functions that need %s: %s\n", meta->className(),
                        selected.c_str(), missing.c_str());
            if (fixture::MissingNeedExitCode() != fixture::SKIP_EXIT_CODE)
                std::printf("FAIL!  : CI has what every case needs: none may be skipped\n");
            return fixture::MissingNeedExitCode();
        }
    }
    QList<QByteArray> chosen;
    for (const QByteArray& function : functions) {
        const QList<std::string> its = needsOf.values(function);
        // A function listed under several needs runs under any one of them: entries ("f","root")
        // and ("f","strace") run f for either selection, but not in the run with nothing selected.
        if (selected.empty() ? its.isEmpty() : its.contains(selected))
            chosen << function;
    }
    // A selection that matches no function fails rather than passing with nothing run.
    if (chosen.isEmpty()) {
        std::fprintf(stderr, "FAIL!  : %s has no test function that needs \"%s\"\n",
                     meta->className(), selected.c_str());
        return 1;
    }
    // The pointers point into the QByteArrays held by `chosen`, so `chosen` must stay alive until
    // qExec returns.
    std::vector<char*> args{argv[0]};
    for (QByteArray& function : chosen)
        args.push_back(function.data());
    return QTest::qExec(&test, int(args.size()), args.data());
}

bool SelectedNeedsInclude(const char* need) {
    // Commas on both sides make a need match only as a whole comma-separated item: with
    // "root,strace" selected, "root" is found but "roo" is not.
    const std::string selected = "," + fixture::SelectedNeeds() + ",";
    return selected.find("," + std::string(need) + ",") != std::string::npos;
}

QByteArray MakeCodeplug(const SlotCodes& codes, qsizetype size) {
    const fixture::Bytes image = fixture::MakeCodeplug(codes, static_cast<std::size_t>(size));
    return QByteArray(reinterpret_cast<const char*>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

SlotCodes SlotCodesOf(const QByteArray& image) {
    SlotCodes codes{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const auto offset = static_cast<qsizetype>(SLOT_FACTS[i].offset.value);
        // A slot whose offset lies beyond a short image keeps the zero from value-initialisation.
        if (offset < image.size())
            codes[i] = static_cast<std::uint8_t>(image[offset]);
    }
    return codes;
}

QByteArray WithoutSlots(QByteArray image) {
    for (const SlotFacts& facts : SLOT_FACTS) {
        const auto offset = static_cast<qsizetype>(facts.offset.value);
        if (offset < image.size())
            image[offset] = '\0';
    }
    return image;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // Truncate drops older, longer contents, and a short write counts as failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TemporaryFilesIn(const QString& dir) {
    // Hidden is needed because the names start with a dot.
    return QDir(dir).entryList({QStringLiteral(".quorvel-save-*")},
                               QDir::Files | QDir::Hidden | QDir::System);
}

// Processes, users, flock and extended attributes are POSIX.
#ifndef _WIN32
QString RunInChild(const std::function<std::string()>& body) {
    return QString::fromStdString(fixture::RunInChild(body));
}

bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    // setgroups and setgid need the privilege that setuid gives up, so they come first; the
    // geteuid check confirms the switch took.
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0 && ::geteuid() == uid;
}

// Two pipes synchronise with the child. It writes one byte on `ready` saying whether it got the
// lock, then blocks reading `release` until the parent closes its end, so the lock lasts as long
// as the child lives.
LockHolder::LockHolder(const QString& path, Kind kind, bool create) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const std::string name = Std(path);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(name.c_str(), create ? O_RDWR | O_CREAT | O_EXCL : O_RDONLY, 0600);
        const int op = kind == Kind::shared ? LOCK_SH : LOCK_EX;
        // LOCK_NB makes a lock held elsewhere answer '0' instead of blocking the constructor; with
        // `create`, O_EXCL makes an existing file answer '0' too.
        const char ok = (fd >= 0 && ::flock(fd, op | LOCK_NB) == 0) ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        char c;
        n = ::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char c = '0';
    // A failed fork leaves m_pid at -1 and the holder unlocked; a child that exits before writing
    // makes read return 0, also unlocked.
    m_locked = m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    release();
}

// Closing the write end before waitpid lets the child's read return, so the wait cannot hang. Both
// fields are reset, so a second call does nothing.
void LockHolder::release() {
    if (m_release >= 0) {
        ::close(m_release); // the child's read ends
        m_release = -1;
    }
    if (m_pid > 0) {
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    m_locked = false;
}

QString UserXattrCapableRoot() {
    for (const char* root : {"/tmp", "/var/tmp"}) {
        // The pid in the name keeps concurrent test processes apart; O_EXCL skips a root where
        // that name already exists.
        const std::string probe =
            std::string(root) + "/quorvel-xattr-probe-" + std::to_string(::getpid());
        const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            continue;
        const bool ok = ::fsetxattr(fd, "user.quorvel.probe", "1", 1, 0) == 0;
        ::close(fd);
        ::unlink(probe.c_str());
        if (ok)
            return QString::fromLatin1(root);
    }
    return {};
}

bool HaveProgram(const QString& program) {
    return fixture::HaveProgram(Std(program));
}

QString CliSystemWords(int code) {
    // A separate "C" locale object gives untranslated text without changing this process's own
    // locale.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QString words = QString::fromLocal8Bit(::strerror_l(code, c));
    ::freelocale(c);
    return words;
}
#endif
