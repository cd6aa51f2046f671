#include "clirun.h"

#include "batcheditor.h"
#include "filetexts.h"

#include <cstdio>
#include <vector>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr int FIRST_SLOT = SLOT_TOP_SHORT; // the four slots are contiguous from here

std::string Hex(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

void ReportFailure(std::ostream& err, const std::string& path, const std::string& failure) {
    err << "quorvel-cli: " << path << ": " << failure << '\n';
}

// Length of a valid UTF-8 sequence starting at `s[i]`, or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    std::uint32_t min;
    std::uint32_t cp;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

int RunFunctions(const CliCommand& cmd, std::ostream& out) {
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%2d  0x%02X  ", row, FunctionCodeAt(row));
        out << prefix << FunctionName(row, cmd.language) << '\n';
    }
    return EXIT_ALL_DONE;
}

int RunShow(const CliCommand& cmd, std::ostream& out, std::ostream& err) {
    int status = EXIT_ALL_DONE;
    if (cmd.json)
        out << "{\n  \"files\": [";
    for (std::size_t f = 0; f < cmd.codeplugs.size(); ++f) {
        const std::string& path = cmd.codeplugs[f];
        std::array<std::uint8_t, 4> codes{};
        std::string failure;
        const bool ok = ReadSlotCodes(path, codes, failure);
        if (!ok) {
            ReportFailure(err, path, failure);
            status = EXIT_SOME_FAILED;
        }
        if (cmd.json) {
            out << (f == 0 ? "\n" : ",\n") << "    {\"path\": " << JsonString(path)
                << ", \"ok\": " << (ok ? "true" : "false");
            if (!ok) {
                out << ", \"error\": " << JsonString(failure) << "}";
                continue;
            }
            out << ", \"slots\": [";
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const int row = FindFunctionIndex(codes[i]);
                out << (i == 0 ? "\n" : ",\n") << "      {\"slot\": " << JsonString(SLOT_NAMES[i])
                    << ", \"offset\": " << SLOT_ORDER[i] << ", \"code\": " << int{codes[i]}
                    << ", \"hex\": " << JsonString(Hex(codes[i]))
                    << ", \"known\": " << (row >= 0 ? "true" : "false") << ", \"row\": ";
                if (row >= 0)
                    out << row << ", \"name\": " << JsonString(FunctionName(row, cmd.language));
                else
                    out << "null, \"name\": null";
                out << "}";
            }
            out << "\n    ]}";
            continue;
        }
        if (!ok)
            continue;
        out << path << '\n';
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const int row = FindFunctionIndex(codes[i]);
            char label[32];
            std::snprintf(label, sizeof label, "  %-13s %s  ", SLOT_NAMES[i],
                          Hex(codes[i]).c_str());
            out << label << (row >= 0 ? FunctionName(row, cmd.language) : "(not in the catalogue)")
                << '\n';
        }
    }
    if (cmd.json)
        out << (cmd.codeplugs.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return status;
}

// Patches every codeplug with the editor's own apply.
int ApplyEach(CBatchEditor& editor, const std::vector<std::string>& codeplugs, std::ostream& out,
              std::ostream& err) {
    int status = EXIT_ALL_DONE;
    for (const std::string& path : codeplugs) {
        std::string failure;
        if (editor.Run(&CButtonEditor::ApplyButtonsToCodeplug, path, CODEPLUG_SIZE, failure)) {
            out << path << ": " << NoticeText(Notice::CodeplugModified, 0) << '\n';
        } else {
            ReportFailure(err, path, failure);
            status = EXIT_SOME_FAILED;
        }
    }
    return status;
}

int RunApply(const CliCommand& cmd, std::ostream& out, std::ostream& err) {
    CBatchEditor editor;
    std::string failure;
    if (!editor.Run(&CButtonEditor::LoadButtonSettings, cmd.settingsPath, BUTTON_SETTINGS_SIZE,
                    failure)) {
        ReportFailure(err, cmd.settingsPath, failure);
        err << "quorvel-cli: no codeplug was changed\n";
        return EXIT_SOME_FAILED;
    }
    return ApplyEach(editor, cmd.codeplugs, out, err);
}

int RunSet(const CliCommand& cmd, std::ostream& out, std::ostream& err) {
    CBatchEditor editor;
    for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
        editor.SetPosition(SLOT_ORDER[i], cmd.rows[i]);
    return ApplyEach(editor, cmd.codeplugs, out, err);
}

int RunExport(const CliCommand& cmd, std::ostream& out, std::ostream& err) {
    const std::string& codeplug = cmd.codeplugs.front();
    std::array<std::uint8_t, 4> codes{};
    std::string failure;
    if (!ReadSlotCodes(codeplug, codes, failure)) {
        ReportFailure(err, codeplug, failure);
        return EXIT_SOME_FAILED;
    }
    CBatchEditor editor;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int row = FindFunctionIndex(codes[i]);
        if (row < 0) {
            err << "quorvel-cli: " << codeplug << ": " << SLOT_NAMES[i] << " holds "
                << Hex(codes[i]) << ", which is not in the catalogue; exported as \""
                << FunctionName(ROW_DONT_CHANGE, 0) << "\"\n";
        }
        editor.SetPosition(SLOT_ORDER[i], row >= 0 ? row : ROW_DONT_CHANGE);
    }
    if (!editor.Run(&CButtonEditor::SaveButtonSettings, cmd.settingsPath, BUTTON_SETTINGS_SIZE,
                    failure)) {
        ReportFailure(err, cmd.settingsPath, failure);
        return EXIT_SOME_FAILED;
    }
    out << cmd.settingsPath << ": " << NoticeText(Notice::SettingsWritten, 0) << '\n';
    return EXIT_ALL_DONE;
}

} // namespace

bool ReadSlotCodes(const std::string& path, std::array<std::uint8_t, 4>& codes,
                   std::string& failure) {
    CFile file;
    FileOpenError error;
    if (!file.Open(path, CFile::Mode::read, error)) {
        failure = OpenFailureText(error);
        return false;
    }
    try {
        const std::uint64_t length = file.GetLength();
        if (length != CODEPLUG_SIZE) {
            failure = LengthFailureText(length, CODEPLUG_SIZE);
            return false;
        }
        std::uint8_t bytes[4] = {};
        if (file.Seek(FIRST_SLOT) != FIRST_SLOT || file.Read(bytes, sizeof bytes) != sizeof bytes) {
            failure = TEXT_FILE_READ_ERROR;
            return false;
        }
        file.Close();
        for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
            codes[i] = bytes[SLOT_ORDER[i] - FIRST_SLOT];
    } catch (const CFileException& e) {
        failure = CauseText(e.m_cause);
        return false;
    }
    return true;
}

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

int RunCommand(const CliCommand& command, std::ostream& out, std::ostream& err) {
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
        return RunShow(command, out, err);
    case CliAction::apply:
        return RunApply(command, out, err);
    case CliAction::set:
        return RunSet(command, out, err);
    case CliAction::exportSettings:
        return RunExport(command, out, err);
    }
    return EXIT_USAGE;
}
