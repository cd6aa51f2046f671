// SPDX-License-Identifier: GPL-3.0-or-later
#include "clirun.h"

#include "filetexts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace {

// Successes are reported once their bytes are on disk; this many at most
// wait for one flush of their file systems.
constexpr std::size_t REPORT_CHUNK = 1024;

std::string Hex(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

void ReportFailure(std::ostream& err, const std::string& path, const std::string& failure) {
    err << "quorvel-cli: " << DisplayName(path) << ": " << failure << '\n';
}

// The longest name a list entry may hold, counted as the system counts a
// path: on Windows in UTF-16 units (the \\?\ form that file access uses
// takes 32,767 of them, however many UTF-8 bytes they need), elsewhere in
// bytes up to the system's path limit.
#ifdef _WIN32
constexpr std::size_t NAME_LIMIT = 32767;
constexpr const char* NAME_UNITS = "characters";
// No more UTF-8 bytes than that many UTF-16 units can need (three for each).
constexpr std::size_t NAME_BYTE_LIMIT = 3 * NAME_LIMIT;
// The UTF-16 units a byte of UTF-8 adds: one for a lead byte, two for the
// lead of a four-byte sequence (a surrogate pair), none for the rest.
std::size_t UnitsOf(unsigned char c) {
    return (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
}
#else
#ifdef PATH_MAX
constexpr std::size_t NAME_LIMIT = PATH_MAX;
#else
constexpr std::size_t NAME_LIMIT = 4096;
#endif
constexpr const char* NAME_UNITS = "bytes";
constexpr std::size_t NAME_BYTE_LIMIT = NAME_LIMIT;
std::size_t UnitsOf(unsigned char) {
    return 1;
}
#endif

// How long a list entry is, in bytes and in the units of NAME_LIMIT.
struct EntryLength {
    std::size_t bytes = 0;
    std::size_t units = 0;
    bool TooLong() const { return units > NAME_LIMIT || bytes > NAME_BYTE_LIMIT; }
    std::string Describe() const {
        const bool byUnits = units > NAME_LIMIT;
        return "a list entry of " + std::to_string(byUnits ? units : bytes) + " " +
               (byUnits ? NAME_UNITS : "bytes") + ", more than a path may have (" +
               std::to_string(byUnits ? NAME_LIMIT : NAME_BYTE_LIMIT) + "); skipped";
    }
};

// The codeplugs named on the command line, then those of the list file. A
// list holds names: an entry that cannot be one (a NUL inside a line, more
// bytes than a path may have) is reported as failed and names no file.
class FileList {
public:
    FileList(const std::vector<std::string>& named, std::istream* list, char separator,
             std::ostream& err)
        : m_named(named), m_list(list), m_separator(separator), m_err(err) {}

    bool Next(std::string& path) {
        if (m_next < m_named.size()) {
            path = m_named[m_next++];
            return true;
        }
        while (m_list && !m_ended) {
            bool hasNul = false;
            EntryLength length;
            if (!ReadEntry(path, hasNul, length))
                return false;
#ifdef _WIN32
            // Windows programs end their lines with CR LF, and no Windows
            // name can end with a CR: it goes with the line's end.
            if (m_separator == '\n' && !length.TooLong() && !path.empty() && path.back() == '\r') {
                path.pop_back();
                --length.bytes;
                --length.units;
            }
#endif
            if (length.TooLong()) {
                Reject(path.substr(0, 64) + "...", length.Describe());
            } else if (hasNul) {
                Reject(path, "the list entry holds a NUL byte, which no file name can; "
                             "a list separated by NUL bytes needs -0");
            } else if (!path.empty()) {
                return true;
            }
        }
        return false;
    }
    // The list could not be read to its end: the system's words, or empty.
    const std::string& Broken() const {
        return m_broken;
    }
    bool Rejected() const {
        return m_rejected;
    }

private:
    // Reads one entry up to the separator, keeping at most one byte more
    // than a name may have; false at the end of the list.
    bool ReadEntry(std::string& entry, bool& hasNul, EntryLength& length) {
        entry.clear();
        std::streambuf* buffer = m_list->rdbuf();
        bool any = false;
        try {
            for (;;) {
                const int c = buffer->sbumpc();
                if (c == std::char_traits<char>::eof()) {
                    m_ended = true;
                    return any;
                }
                any = true;
                if (static_cast<char>(c) == m_separator)
                    return true;
                if (c == 0)
                    hasNul = true;
                length.units += UnitsOf(static_cast<unsigned char>(c));
                if (++length.bytes <= NAME_BYTE_LIMIT + 1)
                    entry.push_back(static_cast<char>(c));
            }
        } catch (const std::ios_base::failure& failure) {
            // The stream's buffer throws with the read's errno.
            const int cause = failure.code().category() == std::system_category() ||
                                      failure.code().category() == std::generic_category()
                                  ? failure.code().value()
                                  : errno;
            m_broken = cause ? std::strerror(cause) : "unknown error";
            m_ended = true;
            return false;
        }
    }

    void Reject(const std::string& entry, const std::string& why) {
        ReportFailure(m_err, entry, why);
        m_rejected = true;
    }

    const std::vector<std::string>& m_named;
    std::size_t m_next = 0;
    std::istream* m_list;
    char m_separator;
    std::ostream& m_err;
    bool m_ended = false;
    bool m_rejected = false;
    std::string m_broken;
};

// Opens the list of --files-from, if any; false after reporting why not.
bool OpenList(const CliCommand& cmd, std::istream& in, std::unique_ptr<std::ifstream>& file,
              std::istream*& list, std::ostream& err) {
    list = nullptr;
    if (cmd.filesFrom.empty())
        return true;
    if (cmd.filesFrom == "-") {
        list = &in;
        return true;
    }
    errno = 0;
    file = std::make_unique<std::ifstream>(cmd.filesFrom, std::ios::binary);
    if (!*file) {
        const int cause = errno;
        err << "quorvel-cli: " << DisplayName(cmd.filesFrom)
            << ": cannot read the list: " << (cause ? std::strerror(cause) : "unknown error")
            << '\n';
        return false;
    }
    list = file.get();
    return true;
}

int ListStatus(const FileList& files, const CliCommand& cmd, std::ostream& err, int status) {
    if (files.Rejected())
        status = EXIT_SOME_FAILED;
    if (files.Broken().empty())
        return status;
    err << "quorvel-cli: " << (cmd.filesFrom == "-" ? "standard input" : DisplayName(cmd.filesFrom))
        << ": the list could not be read to its end: " << files.Broken() << '\n';
    return EXIT_SOME_FAILED;
}

int RunFunctions(const CliCommand& cmd, std::ostream& out) {
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%2d  0x%02X  ", row, FunctionCodeAt(row));
        out << prefix << FunctionName(row, cmd.language) << '\n';
    }
    return EXIT_ALL_DONE;
}

void ShowJson(const CliCommand& cmd, const std::string& path, const Outcome& outcome,
              const SlotCodes& codes, bool first, std::ostream& out) {
    out << (first ? "\n" : ",\n") << "    {\"path\": " << JsonString(path);
    // A name that is not UTF-8 cannot travel in a JSON string as it is.
    if (!IsUtf8(path))
        out << ", \"path_bytes\": \"" << HexBytes(path) << '"';
    out << ", \"ok\": " << (outcome.Ok() ? "true" : "false");
    if (!outcome.Ok()) {
        out << ", \"error\": " << JsonString(FailureText(outcome, CODEPLUG_SIZE)) << "}";
        return;
    }
    out << ", \"slots\": [";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int row = FindFunctionIndex(codes[i]);
        out << (i == 0 ? "\n" : ",\n") << "      {\"slot\": " << JsonString(SLOT_FACTS[i].cliName)
            << ", \"offset\": " << SLOT_FACTS[i].offset.value << ", \"code\": " << int{codes[i]}
            << ", \"hex\": \"" << Hex(codes[i])
            << "\", \"known\": " << (row >= 0 ? "true" : "false") << ", \"row\": ";
        if (row >= 0)
            out << row << ", \"name\": " << JsonString(FunctionName(row, cmd.language));
        else
            out << "null, \"name\": null";
        out << "}";
    }
    out << "\n    ]}";
}

void ShowText(const CliCommand& cmd, const std::string& path, const SlotCodes& codes,
              std::ostream& out) {
    out << DisplayName(path) << '\n';
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int row = FindFunctionIndex(codes[i]);
        char label[32];
        std::snprintf(label, sizeof label, "  %-13s %s  ", SLOT_FACTS[i].cliName,
                      Hex(codes[i]).c_str());
        out << label << (row >= 0 ? FunctionName(row, cmd.language) : "(not in the catalogue)")
            << '\n';
    }
}

int RunShow(const CliCommand& cmd, FileList& files, std::ostream& out, std::ostream& err) {
    int status = EXIT_ALL_DONE;
    if (cmd.json)
        out << "{\n  \"files\": [";
    bool first = true;
    std::string path;
    while (files.Next(path)) {
        SlotCodes codes{};
        const Outcome outcome = ReadSlotCodes(path, codes);
        if (!outcome.Ok()) {
            ReportFailure(err, path, FailureText(outcome, CODEPLUG_SIZE));
            status = EXIT_SOME_FAILED;
        }
        if (cmd.json)
            ShowJson(cmd, path, outcome, codes, first, out);
        else if (outcome.Ok())
            ShowText(cmd, path, codes, out);
        first = false;
    }
    if (cmd.json)
        out << (first ? "]\n}\n" : "\n  ]\n}\n");
    return ListStatus(files, cmd, err, status);
}

// Results of a batch wait here until the file systems they were written to
// have been flushed, so a reported success is on disk.
class BatchReport {
public:
    BatchReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    CSyncGroup& Group() { return m_group; }

    void Done(const std::string& path, bool changed) {
        // The names wait end to end in one buffer: no allocation a file.
        m_names += path;
        m_pending.push_back({m_names.size(), changed});
        if (m_pending.size() >= REPORT_CHUNK)
            Flush();
    }

    // Returns false when the flush failed and the waiting files were
    // reported as failed.
    bool Flush() {
        const FileError error = m_group.Commit();
        // The lines of a chunk go out with one write, not a stream
        // operation each piece.
        m_text.clear();
        std::size_t from = 0;
        for (const Pending& p : m_pending) {
            m_name.assign(m_names, from, p.end - from);
            from = p.end;
            // A file left as it was has nothing waiting to be flushed.
            if (error && p.changed) {
                ReportFailure(m_err, m_name,
                              "written, but not flushed to disk: " + error.SystemText());
                continue;
            }
            AppendDisplayName(m_text, m_name);
            m_text += ": ";
            m_text +=
                p.changed ? NoticeText(Notice::CodeplugModified, Language::English) : "unchanged";
            m_text += '\n';
        }
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_pending.clear();
        m_names.clear();
        if (error)
            m_failed = true;
        return !error;
    }

    bool Failed() const { return m_failed; }

private:
    struct Pending {
        std::size_t end; // where its name ends in m_names
        bool changed;
    };
    std::ostream& m_out;
    std::ostream& m_err;
    CSyncGroup m_group;
    std::vector<Pending> m_pending;
    std::string m_names;
    std::string m_name;
    std::string m_text;
    bool m_failed = false;
};

// Patches every codeplug with the editor's own apply.
int ApplyEach(const ButtonChoices& choices, const CliCommand& cmd, FileList& files,
              std::ostream& out, std::ostream& err) {
    int status = EXIT_ALL_DONE;
    BatchReport report(out, err);
    const Patch patch = cmd.force ? Patch::anyFile : Patch::codeplugsOnly;
    std::string path;
    while (files.Next(path)) {
        const Outcome outcome = ApplyButtonsToCodeplug(choices, path, &report.Group(), patch);
        if (outcome.Ok()) {
            report.Done(path, outcome.changed);
        } else {
            ReportFailure(err, path, FailureText(outcome, CODEPLUG_SIZE));
            status = EXIT_SOME_FAILED;
        }
    }
    report.Flush();
    if (report.Failed())
        status = EXIT_SOME_FAILED;
    return ListStatus(files, cmd, err, status);
}

int RunApply(const CliCommand& cmd, FileList& files, std::ostream& out, std::ostream& err) {
    ButtonChoices choices;
    const Outcome loaded = LoadButtonSettings(cmd.settingsPath, choices);
    if (!loaded.Ok()) {
        ReportFailure(err, cmd.settingsPath, FailureText(loaded, BUTTON_SETTINGS_SIZE));
        err << "quorvel-cli: no codeplug was changed\n";
        return EXIT_SOME_FAILED;
    }
    return ApplyEach(choices, cmd, files, out, err);
}

int RunSet(const CliCommand& cmd, FileList& files, std::ostream& out, std::ostream& err) {
    return ApplyEach(ButtonChoices(cmd.rows), cmd, files, out, err);
}

int RunExport(const CliCommand& cmd, std::ostream& out, std::ostream& err) {
    const std::string& codeplug = cmd.codeplugs.front();
    const std::string& target = cmd.settingsPath;
    SlotCodes codes{};
    const Outcome read = ReadSlotCodes(codeplug, codes);
    if (!read.Ok()) {
        ReportFailure(err, codeplug, FailureText(read, CODEPLUG_SIZE));
        return EXIT_SOME_FAILED;
    }
    // Never replace the codeplug itself, and nothing else that is not a
    // settings file unless told to. Asked of the very file the save holds
    // and would write, so a name switched meanwhile cannot slip through.
    const FileStamp source = read.stamp;
    const bool force = cmd.force;
    const ReplaceCheck check = [source, force](const OldFile& old) -> FileError {
        if (old.SameFile(source))
            return Refused(FileRefusal::sourceItself, {});
        if (force)
            return {};
        // The rule apply reads settings by: a file apply would call "not
        // valid" is something else, and may be worth keeping.
        const Outcome found = CheckButtonSettings(old);
        if (found.Ok())
            return {};
        if (found.failure == Failure::notValid)
            return Refused(FileRefusal::notButtonSettings, {}, found.length);
        // A name replaced meanwhile keeps its own refusal.
        FileError error = found.error;
        if (error.refusal == FileRefusal::none)
            error.refusal = FileRefusal::unreadable;
        return error;
    };
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (read.unknownSlots[i])
            err << "quorvel-cli: " << DisplayName(codeplug) << ": " << SLOT_FACTS[i].cliName
                << " holds " << Hex(codes[i]) << ", which is not in the catalogue; exported as \""
                << FunctionName(ROW_DONT_CHANGE, Language::English) << "\"\n";
    }
    const Outcome saved = SaveButtonSettings(ChoicesFromCodes(codes), target, check);
    if (!saved.Ok()) {
        ReportFailure(err, target,
                      saved.error.notRegular
                          ? std::string("exists and is not a regular file; not replaced")
                          : FailureText(saved, BUTTON_SETTINGS_SIZE));
        return EXIT_SOME_FAILED;
    }
    out << DisplayName(target) << ": " << NoticeText(Notice::SettingsWritten, Language::English)
        << '\n';
    return EXIT_ALL_DONE;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
            ++i;
        } else {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                json += "\xEF\xBF\xBD";
                ++i;
            } else {
                json.append(text, i, n);
                i += n;
            }
        }
    }
    return json + "\"";
}

std::string HexBytes(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

int RunCommand(const CliCommand& command, std::istream& in, std::ostream& out, std::ostream& err) {
    std::unique_ptr<std::ifstream> listFile;
    std::istream* list = nullptr;
    if (!OpenList(command, in, listFile, list, err))
        return EXIT_USAGE;
    FileList files(command.codeplugs, list, command.nullSeparated ? '\0' : '\n', err);
    switch (command.action) {
    case CliAction::help:
        out << UsageText();
        return EXIT_ALL_DONE;
    case CliAction::version:
        out << "quorvel-cli " << QUORVEL_VERSION << '\n'
            << "Copyright (C) 2026 The Quorvel developers.\n"
               "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n";
        return EXIT_ALL_DONE;
    case CliAction::functions:
        return RunFunctions(command, out);
    case CliAction::show:
        return RunShow(command, files, out, err);
    case CliAction::apply:
        return RunApply(command, files, out, err);
    case CliAction::set:
        return RunSet(command, files, out, err);
    case CliAction::exportSettings:
        return RunExport(command, out, err);
    }
    return EXIT_USAGE;
}
