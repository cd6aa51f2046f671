// SPDX-License-Identifier: GPL-3.0-or-later
// What each platform's file access gives the shared part.
#pragma once

#include <string>

// The system's own description of error number `code`, in UTF-8, without a
// trailing line break.
std::string SystemErrorText(int code);

#ifdef _WIN32
// Test seam for the Windows file access: when set, it is asked before each
// step with the handle the step is about (or null) and a nonzero answer makes
// that step fail with that system error code, as if the system had said so.
// Steps: "opened" (a file was opened, before its name is checked again),
// "write-at" (before CFile::WriteAt looks at the length), and ReplaceFile's
// "create-temp", "write", "flush", "replace". A test may also act on the
// file or its name there, as another program could at that moment.
extern int (*g_pfnFileStep)(const char* step, void* handle);
#endif
