// Shared fixtures for the model tests: a view that records what the
// operations show, codeplug files with recognisable contents, and a way to
// run a piece of code in a child process (another lock holder, another user,
// tighter resource limits).
#pragma once

#include "catalogue.h"
#include "codeplug.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

class RecordingEditor : public CButtonEditor {
public:
    std::array<int, 4> positions{}; // by slot offset - SLOT_TOP_SHORT
    QString nameField;
    QStringList messages;
    QStringList notices;
    int language = 0;
    int countQueries = 0;

    int& at(int slot) { return positions[static_cast<std::size_t>(slot - SLOT_TOP_SHORT)]; }
    // Positions in the on-screen order: top short, bottom short, top long, bottom long.
    std::array<int, 4> onScreen() const {
        std::array<int, 4> out{};
        for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
            out[i] = positions[static_cast<std::size_t>(SLOT_ORDER[i] - SLOT_TOP_SHORT)];
        return out;
    }
    void setOnScreen(const std::array<int, 4>& rows) {
        for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
            at(SLOT_ORDER[i]) = rows[i];
    }

protected:
    int GetSelectorPosition(int slot) const override {
        return positions[static_cast<std::size_t>(slot - SLOT_TOP_SHORT)];
    }
    void SetSelectorPosition(int slot, int position) override { at(slot) = position; }
    int GetSelectorCount(int) const override {
        const_cast<RecordingEditor*>(this)->countQueries++;
        return FUNCTION_COUNT;
    }
    void SetCodeplugName(const std::string& text) override {
        nameField = QString::fromStdString(text);
    }
    void ShowNotice(const std::string& text) override { notices << QString::fromStdString(text); }
    void ShowMessage(const std::string& text) override { messages << QString::fromStdString(text); }
    int GetLanguage() const override { return language; }
};

// A codeplug whose every byte is recognisable, with chosen slot bytes.
inline QByteArray MakeCodeplug(const std::map<int, unsigned char>& slotBytes = {},
                               qsizetype size = CODEPLUG_SIZE) {
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for (const auto& [offset, code] : slotBytes)
        if (offset < size)
            data[offset] = static_cast<char>(code);
    return data;
}

inline bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::string Std(const QString& s) {
    return s.toStdString();
}

inline QByteArray ImageBytes() {
    return QByteArray(reinterpret_cast<const char*>(g_Codeplug), CODEPLUG_SIZE);
}

// Runs `body` in a forked child and returns what it wrote to its string, or
// "child failed" when it did not end normally.
inline QString RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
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
