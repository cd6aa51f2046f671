#include "clirun.h"

#include "filetexts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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

// The codeplugs named on the command line, then those of the list file.
class FileList {
public:
    FileList(const std::vector<std::string>& named, std::istream* list, char separator)
        : m_named(named), m_list(list), m_separator(separator) {}

    bool Next(std::string& path) {
        if (m_next < m_named.size()) {
            path = m_named[m_next++];
            return true;
        }
        while (m_list && std::getline(*m_list, path, m_separator)) {
            if (!path.empty())
                return true;
        }
        return false;
    }
    // The list could not be read to its end.
    bool Broken() const { return m_list && m_list->bad(); }

private:
    const std::vector<std::string>& m_named;
    std::size_t m_next = 0;
    std::istream* m_list;
    char m_separator;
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
    if (!files.Broken())
        return status;
    err << "quorvel-cli: " << DisplayName(cmd.filesFrom)
        << ": the list could not be read to its end\n";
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
        m_pending.push_back({path, changed});
        if (m_pending.size() >= REPORT_CHUNK)
            Flush();
    }

    // Returns false when the flush failed and the waiting files were
    // reported as failed.
    bool Flush() {
        const FileError error = m_group.Commit();
        for (const Pending& p : m_pending) {
            if (error)
                ReportFailure(m_err, p.path,
                              "written, but not flushed to disk: " + error.SystemText());
            else
                m_out << DisplayName(p.path) << ": "
                      << (p.changed ? NoticeText(Notice::CodeplugModified, Language::English)
                                    : "unchanged")
                      << '\n';
        }
        m_pending.clear();
        if (error)
            m_failed = true;
        return !error;
    }

    bool Failed() const { return m_failed; }

private:
    struct Pending {
        std::string path;
        bool changed;
    };
    std::ostream& m_out;
    std::ostream& m_err;
    CSyncGroup m_group;
    std::vector<Pending> m_pending;
    bool m_failed = false;
};

// Patches every codeplug with the editor's own apply.
int ApplyEach(const ButtonChoices& choices, const CliCommand& cmd, FileList& files,
              std::ostream& out, std::ostream& err) {
    int status = EXIT_ALL_DONE;
    BatchReport report(out, err);
    std::string path;
    while (files.Next(path)) {
        const Outcome outcome = ApplyButtonsToCodeplug(choices, path, &report.Group());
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
    // settings file unless told to.
    if (IsSameFile(codeplug, target)) {
        ReportFailure(err, target, "is the codeplug being exported; not replaced");
        return EXIT_SOME_FAILED;
    }
    FileInfo info;
    if (const FileError error = QueryFile(target, info)) {
        Outcome failed;
        failed.failure = Failure::open;
        failed.error = error;
        ReportFailure(err, target, FailureText(failed, BUTTON_SETTINGS_SIZE));
        return EXIT_SOME_FAILED;
    }
    if (info.exists && !cmd.force && (!info.regular || info.size != BUTTON_SETTINGS_SIZE)) {
        ReportFailure(err, target,
                      info.regular ? "exists and is not a button settings file (" +
                                         std::to_string(info.size) +
                                         " bytes); not replaced (--force replaces it)"
                                   : std::string("exists and is not a regular file; not replaced"));
        return EXIT_SOME_FAILED;
    }
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (read.unknownSlots[i])
            err << "quorvel-cli: " << DisplayName(codeplug) << ": " << SLOT_FACTS[i].cliName
                << " holds " << Hex(codes[i]) << ", which is not in the catalogue; exported as \""
                << FunctionName(ROW_DONT_CHANGE, Language::English) << "\"\n";
    }
    const Outcome saved = SaveButtonSettings(ChoicesFromCodes(codes), target);
    if (!saved.Ok()) {
        ReportFailure(err, target, FailureText(saved, BUTTON_SETTINGS_SIZE));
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
    FileList files(command.codeplugs, list, command.nullSeparated ? '\0' : '\n');
    switch (command.action) {
    case CliAction::help:
        out << UsageText();
        return EXIT_ALL_DONE;
    case CliAction::version:
        out << "quorvel-cli " << QUORVEL_VERSION << '\n';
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
