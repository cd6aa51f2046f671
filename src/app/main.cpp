// SPDX-License-Identifier: GPL-3.0-or-later
// `quorvel [FILE]`: the editor, opening FILE (a codeplug, or a 4-byte button
// settings file) once its window is up.
#include "fileaccess.h"
#include "quorvelapp.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <sys/stat.h>
#endif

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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

// Without a display Qt ends the program with abort() and advice to
// reinstall it. Whether there is one is decided here, before Qt starts, from
// what Qt would use: the window systems named by -platform or
// QT_QPA_PLATFORM ("xcb;wayland" tries both), else X11 or Wayland, whichever
// the session has.
struct DisplayCheck {
    std::string platforms;      // as named, or empty
    bool displayOption = false; // -display NAME, X11's display
    bool helpAll = false;
};

DisplayCheck ReadDisplayOptions(int argc, char** argv) {
    DisplayCheck check;
    if (const char* named = std::getenv("QT_QPA_PLATFORM"))
        check.platforms = named;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--help-all") {
            check.helpAll = true;
            continue;
        }
        // Qt takes its own options with one dash or two.
        if (arg.starts_with("--"))
            arg.erase(0, 1);
        if (arg == "-platform" && i + 1 < argc)
            check.platforms = argv[++i];
        else if (arg == "-display" && i + 1 < argc)
            check.displayOption = (++i, true);
    }
    return check;
}

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool X11DisplayNamed(const DisplayCheck& check) {
    return check.displayOption || EnvironmentSet("DISPLAY");
}

bool WaylandDisplayNamed() {
    if (EnvironmentSet("WAYLAND_DISPLAY"))
        return true;
    // A client named no display connects to "wayland-0".
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime && *runtime && stat((std::string(runtime) + "/wayland-0").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

// Whether one of the window systems Qt would try has a display to open;
// those that need none (offscreen, a frame buffer, VNC) always do.
bool DisplayFound(const DisplayCheck& check) {
    if (check.platforms.empty())
        return X11DisplayNamed(check) || WaylandDisplayNamed();
    std::size_t start = 0;
    while (start <= check.platforms.size()) {
        const std::size_t end = std::min(check.platforms.find(';', start), check.platforms.size());
        std::string name = check.platforms.substr(start, end - start);
        name = name.substr(0, name.find(':')); // "xcb:option"
        if (name == "xcb"                 ? X11DisplayNamed(check)
            : name.starts_with("wayland") ? WaylandDisplayNamed()
                                          : !name.empty())
            return true;
        start = end + 1;
    }
    return false;
}

std::string DisplayDescription() {
    const auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(name) + (v && *v ? "=" + std::string(v) : " not set");
    };
    std::string description = value("DISPLAY") + ", " + value("WAYLAND_DISPLAY");
    if (const char* named = std::getenv("QT_QPA_PLATFORM"))
        description += ", QT_QPA_PLATFORM=" + std::string(named);
    return description;
}

QtMessageHandler g_qtMessageHandler = nullptr;

// While Qt starts: a display that is named but cannot be opened (a server
// gone, one that refuses us) is Qt's fatal error, which would abort; the
// editor says so and ends as for no display.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_qtMessageHandler)
            g_qtMessageHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // Qt's own reason came as a warning before; its fatal words would only
    // advise reinstalling.
    Q_UNUSED(message);
    std::fprintf(stderr,
                 "quorvel: the display could not be opened (%s); the editor needs a "
                 "graphical session\n",
                 DisplayDescription().c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

#endif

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
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    std::vector<char*> arguments(argv, argv + argc);
    if (const DisplayCheck check = ReadDisplayOptions(argc, argv); !DisplayFound(check)) {
        if (!check.helpAll) {
            std::fprintf(stderr,
                         "quorvel: no display found (%s); the editor needs a graphical "
                         "session\n",
                         DisplayDescription().c_str());
            return EXIT_FAILURE;
        }
        // Qt's own options are listed by Qt's parser, which needs a window
        // system: one without a screen does.
        static char platformOption[] = "-platform";
        static char offscreen[] = "offscreen";
        arguments.insert(arguments.begin() + 1, {platformOption, offscreen});
    }
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
    g_qtMessageHandler = qInstallMessageHandler(StartupMessage);
    CQuorvelApp app(argc, argv);
    qInstallMessageHandler(g_qtMessageHandler);
#else
    CQuorvelApp app(argc, argv);
#endif
    app.InitInstance();
    return 0;
}
