// SPDX-License-Identifier: GPL-3.0-or-later
#include "check.h"
#include "fixtures.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace check {

namespace {

// A registered case keeps its needs in normalised form, so that Run can match them against the
// selected needs as plain strings.
struct Case {
    const char* name;
    TestFunction function;
    std::string needs;
};

// The vector is built on first use inside a function, so Registrar objects constructed during the
// static initialisation of other files push into a vector that already exists.
std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

// This is the running case and its row, read by Where for every report; g_row is null outside
// ForEachRow.
const char* g_case = "";
const char* g_row = nullptr;

// This gives the case name with the row tag in parentheses, for example "Saves(empty)" while row
// "empty" of case Saves runs.
std::string Where() {
    std::string where = g_case;
    if (g_row)
        where += std::string("(") + g_row + ")";
    return where;
}

} // namespace

Registrar::Registrar(const char* name, TestFunction function, const char* needs) {
    Cases().push_back({name, function, fixture::NormalNeeds(needs)});
}

void Fail(const std::string& what, const char* file, int line) {
    std::fprintf(stderr, "FAIL!  : %s %s\n   Loc: [%s(%d)]\n", Where().c_str(), what.c_str(), file,
                 line);
    throw Failed{};
}

void Skip(const std::string& why) {
    throw Skipped{why};
}

void EnterRow(const char* tag) {
    g_row = tag;
}

void LeaveRow() {
    g_row = nullptr;
}

void ReportSkip(const Skipped& skip) {
    std::printf("SKIP   : %s %s\n", Where().c_str(), skip.why.c_str());
}

int Run(int argc, char** argv) {
    // Cases named on the command line run whatever they need; otherwise the
    // run is for the cases that need exactly what its CTest entry names.
    const std::string selected = fixture::SelectedNeeds();
    // Only a run with selected needs and no names checks the machine, and it ends before any case
    // runs, with 77, or 1 when CI is set.
    if (argc == 1 && !selected.empty()) {
        const std::string missing = fixture::MissingNeed(selected);
        if (!missing.empty()) {
            std::printf("SKIP   : the cases that need %s: %s\n", selected.c_str(), missing.c_str());
            if (fixture::MissingNeedExitCode() != fixture::SKIP_EXIT_CODE)
                std::printf("FAIL!  : CI has what every case needs: none may be skipped\n");
            return fixture::MissingNeedExitCode();
        }
    }
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const Case& c : Cases()) {
        if (argc > 1) {
            bool named = false;
            for (int i = 1; i < argc; ++i)
                named = named || std::strcmp(argv[i], c.name) == 0;
            if (!named)
                continue;
        } else if (c.needs != selected) {
            continue;
        }
        // Both are reset for each case, so a tag left by an earlier case never shows in this
        // case's reports.
        g_case = c.name;
        g_row = nullptr;
        try {
            c.function();
            std::printf("PASS   : %s\n", c.name);
            ++passed;
        } catch (const Failed&) {
            ++failed;
        } catch (const Skipped& skip) {
            ReportSkip(skip);
            ++skipped;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "FAIL!  : %s threw: %s\n", Where().c_str(), e.what());
            ++failed;
        }
    }
    std::printf("Totals: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
    std::fflush(stdout);
    // A run in which no case ran, because no case matched the needs or a misspelt name was given,
    // also exits 1.
    return failed == 0 && passed + skipped > 0 ? 0 : 1;
}

} // namespace check
