// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures without Qt, for the model's plain C++ tests on Linux and under
// Wine (and, through testsupport.h, the one codeplug maker of the Qt tests):
// codeplug images with recognisable contents, file helpers, a temporary
// folder, and on POSIX systems another program run to its end.
#pragma once

#include "codeplug.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// Slot codes (in SLOT_ORDER) that every catalogue knows and no test sets by
// chance: top short 0x01, bottom short 0x03, top long 0x02, bottom long 0x04,
// so bytes 8999..9002 read 01 02 03 04.
inline constexpr SlotCodes DEFAULT_SLOT_CODES = {0x01, 0x03, 0x02, 0x04};

// A codeplug image as the radio's programming software writes one: its DfuSe
// layout (dfuse.h: "DfuSe" at offset 0, "Target" at 11, one element of
// 262,144 bytes, 272 bytes after it), every other byte
// outside the slots recognisable (no run of equal bytes, so a byte moved or
// zeroed shows), and `codes` in the slots in SLOT_ORDER. Whatever lies beyond
// `size` is left out.
Bytes MakeCodeplug(const SlotCodes& codes = DEFAULT_SLOT_CODES, std::size_t size = CODEPLUG_SIZE);

// The four slot codes of an image, in SLOT_ORDER.
SlotCodes SlotCodesOf(const Bytes& image);

bool WriteFile(const std::string& path, const Bytes& data);
bool WriteFile(const std::string& path, std::string_view data);
// The whole file, or nothing when it cannot be read.
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A new folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TemporaryDir {
public:
    TemporaryDir();
    ~TemporaryDir();
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // `name` in the folder, joined with '/' as the tests write names.
    std::string FilePath(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// What a test case may need beyond an ordinary developer's machine: "root"
// (to become other users, mount, set trusted attributes) and "strace" (to
// inject faults, hold calls back, watch them), as a comma-separated list.
// Cases with needs run in CTest entries of their own, which name the needs
// in QUORVEL_TEST_NEEDS and report the entry skipped when one is missing.
inline constexpr int SKIP_EXIT_CODE = 77; // CTest's SKIP_RETURN_CODE
// `needs` sorted and without repeats or blanks ("strace,root" is "root,strace").
std::string NormalNeeds(const std::string& needs);
// The needs of the cases this run is for: QUORVEL_TEST_NEEDS, normalised;
// empty for the cases that need nothing.
std::string SelectedNeeds();
// Why the first of `needs` that this machine lacks is missing, or an empty
// string when none is.
std::string MissingNeed(const std::string& needs);
// The exit code of a run whose needs are missing: skipped, but a failure in
// CI (CI set), which has everything and must run every case.
int MissingNeedExitCode();

#ifndef _WIN32
// Whether `program` is found on the PATH.
bool HaveProgram(const std::string& program);
// This test program's own file.
std::string ProgramFile();

// Runs `body` in a forked child and returns what it returned, or
// "child failed" when the child did not exit normally.
std::string RunInChild(const std::function<std::string()>& body);

struct ProgramResult {
    bool exited = false; // ran to its end on its own
    int status = -1;
    std::string out;
    std::string err;
};
// Runs `argv` (the program looked up on the PATH) with `environment`
// entries ("NAME=value") added, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});
#endif

} // namespace fixture
