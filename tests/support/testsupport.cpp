// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <QDir>
#include <QFile>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

QByteArray MakeCodeplug(const SlotCodes& codes, qsizetype size) {
    const fixture::Bytes image = fixture::MakeCodeplug(codes, static_cast<std::size_t>(size));
    return QByteArray(reinterpret_cast<const char*>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

SlotCodes SlotCodesOf(const QByteArray& image) {
    SlotCodes codes{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const auto offset = static_cast<qsizetype>(SLOT_FACTS[i].offset.value);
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
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TemporaryFilesIn(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral(".quorvel-save-*")},
                               QDir::Files | QDir::Hidden | QDir::System);
}

// Processes, users, flock and extended attributes are POSIX.
#ifndef _WIN32
QString RunInChild(const std::function<std::string()>& body) {
    return QString::fromStdString(fixture::RunInChild(body));
}

bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0 && ::geteuid() == uid;
}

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
    m_locked = m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    release();
}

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
#endif
