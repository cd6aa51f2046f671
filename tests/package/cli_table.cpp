// SPDX-License-Identifier: GPL-3.0-or-later
// Prints quorvel-cli's tables of commands and options, one word a line and
// tab-separated, for the checks of the bash completion and the manual page:
//   command NAME files|nofiles
//   global  WORD
//   option  COMMAND WORD flag|choice|file|function VALUE|-
//   list    WORD            (an option shown as LIST in the synopses)
#include "cliargs.h"

#include <cstdio>

namespace {

const char* KindName(CliOptionKind kind) {
    switch (kind) {
    case CliOptionKind::flag:
        return "flag";
    case CliOptionKind::choice:
        return "choice";
    case CliOptionKind::file:
        return "file";
    case CliOptionKind::function:
        return "function";
    }
    return "?";
}

} // namespace

int main() {
    for (const CliCommandSpec& command : CLI_COMMANDS)
        std::printf("command\t%s\t%s\n", command.name, command.operands ? "files" : "nofiles");
    for (const CliGlobalSpec& global : CLI_GLOBALS) {
        for (const char* word : {global.name, global.alias, global.word}) {
            if (word)
                std::printf("global\t%s\n", word);
        }
    }
    for (const CliOptionSpec& option : CLI_OPTIONS) {
        for (const char* word : {option.name, option.alias}) {
            if (!word)
                continue;
            if (option.place == CliOptionPlace::inList)
                std::printf("list\t%s\n", word);
            for (const CliCommandSpec& command : CLI_COMMANDS) {
                if (option.commands & CliCommandBit(command.action))
                    std::printf("option\t%s\t%s\t%s\t%s\n", command.name, word,
                                KindName(option.kind), option.value ? option.value : "-");
            }
        }
    }
    return 0;
}
