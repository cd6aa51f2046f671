#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

QByteArray MakeCodeplug(const SlotCodes& codes, qsizetype size) {
    QByteArray data(size, '\0');
    // Position-dependent bytes that cycle through all 256 values.
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3 + i / 256) & 0xFF);
    // The prefix of the radio's programming software, as far as it fits.
    for (const auto& [at, text] : {std::pair<qsizetype, const char*>{0, "DfuSe"}, {11, "Target"}}) {
        for (qsizetype k = 0; text[k] != '\0' && at + k < size; ++k)
            data[at + k] = text[k];
    }
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (SLOT_ORDER[i] < size)
            data[SLOT_ORDER[i]] = static_cast<char>(codes[i]);
    }
    return data;
}

SlotCodes SlotCodesOf(const QByteArray& image) {
    SlotCodes codes{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (SLOT_ORDER[i] < image.size())
            codes[i] = static_cast<std::uint8_t>(image[SLOT_ORDER[i]]);
    }
    return codes;
}

QByteArray WithoutSlots(QByteArray image) {
    for (int slot : SLOT_ORDER) {
        if (slot < image.size())
            image[slot] = '\0';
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

QString RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        // No exit handlers: they belong to the parent's objects.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed");
    return QString::fromStdString(out);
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
    return !QStandardPaths::findExecutable(program).isEmpty();
}
