// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's apply to several codeplugs, as a whole process without its
// window: a QApplication on the offscreen platform, then the batch the File
// menu's apply runs for a multiple selection (ApplyToCodeplugs: the chooser's
// names, the progress dialog, the summary). The summary box is taken by the
// scripted prompts instead of waiting for a click; its text goes to standard
// output.
//   quorvel_batchbench SETTINGS FILE...
//   quorvel_batchbench SETTINGS --files-from LIST   (one name a line)
// Exit status 0 when every file was patched, 1 otherwise, 2 on bad use.
#include "batchapply.h"
#include "codeplug.h"
#include "fileaccess.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    IgnoreFileSizeSignal();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ButtonChoices choices;
    if (!LoadButtonSettings(argv[1], choices).Ok())
        return 2;
    // The names as the chooser gives them: text.
    QStringList chosen;
    if (std::strcmp(argv[2], "--files-from") == 0 && argc == 4) {
        std::ifstream list(argv[3]);
        for (std::string line; std::getline(list, line);)
            chosen.append(QFile::decodeName(QByteArray::fromStdString(line)));
    } else {
        for (int i = 2; i < argc; ++i)
            chosen.append(QFile::decodeName(argv[i]));
    }
    ScriptedDialogs script;
    const BatchCounts counts = ApplyToCodeplugs(nullptr, choices, chosen, Language::English);
    for (const ScriptedDialogs::Message& message : script.messages)
        std::printf("%s\n", message.text.toUtf8().constData());
    return counts.modified + counts.unchanged == std::size_t(chosen.size()) ? 0 : 1;
}
