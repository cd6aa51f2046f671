// SPDX-License-Identifier: GPL-3.0-or-later
// `quorvel [FILE]`: the editor, opening FILE (a codeplug, or a 4-byte button
// settings file) once its window is up.
#include "fileaccess.h"
#include "quorvelapp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --help and --version are answered before Qt is started, so that they work
// without a display (over ssh, in a bug report). A command line with any
// other option is left to Qt's parser, which also judges mistakes.
enum class EarlyAnswer { none, help, version };

EarlyAnswer EarlyOption(int argc, char** argv) {
    EarlyAnswer answer = EarlyAnswer::none;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        if (arg[0] != '-' || arg[1] == '\0')
            continue; // a file
        if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0)
            answer = EarlyAnswer::version; // as with Qt, the version wins over help
        else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
            answer = answer == EarlyAnswer::none ? EarlyAnswer::help : answer;
        else
            return EarlyAnswer::none;
    }
    return answer;
}

// The same options and words as the parser in quorvelapp.cpp.
constexpr const char* HELP_TEXT =
    "Usage: quorvel [options] [file]\n"
    "Edits the side-button assignments of a radio codeplug.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  --help-all     Displays help including Qt specific options.\n"
    "  -v, --version  Displays version information.\n"
    "\n"
    "Arguments:\n"
    "  file           A codeplug (.rdt) or a button settings file (.dat) to open.\n"
    "\n"
    "Report bugs to: https://quorvel.example.org/kelvara/issues\n";

constexpr const char* VERSION_TEXT =
    "quorvel " QUORVEL_VERSION "\n"
    "Copyright (C) 2026 The Quorvel developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

} // namespace

int main(int argc, char** argv) {
    if (const EarlyAnswer early = EarlyOption(argc, argv); early != EarlyAnswer::none) {
        std::fputs(early == EarlyAnswer::help ? HELP_TEXT : VERSION_TEXT, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // A patch past `ulimit -f` is reported as a failed write, not a crash
    // that loses the unsaved choices.
    IgnoreFileSizeSignal();
    // The window's application id on Wayland names the desktop entry, which
    // is installed under the AppStream component ID.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.olmivar.Quorvel"));
    CQuorvelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
