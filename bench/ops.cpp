// SPDX-License-Identifier: GPL-3.0-or-later
// One model operation between two marker calls, for counting its system
// calls with strace: bench_ops load|save|apply FILE BEGIN END. BEGIN and END
// are folders, which every operation refuses at its first call.
#include "codeplug.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_ops load|save|apply FILE BEGIN END\n");
        return 2;
    }
    const std::string op = argv[1];
    if (op != "load" && op != "save" && op != "apply")
        return 2;
    CCodeplugDocument document;
    document.SetChoices(ButtonChoices({5, 24, 2, 30}));
    const auto run = [&](const std::string& path) {
        if (op == "load")
            return document.LoadCodeplug(path);
        if (op == "save")
            return document.SaveCodeplug(path);
        return document.ApplyButtonsToCodeplug(path);
    };
    run(argv[3]);
    const bool ok = run(argv[2]).Ok();
    run(argv[4]);
    return ok ? 0 : 1;
}
