// What the platform-neutral part of file access needs from each platform's
// implementation. Private to src/model.
#pragma once

#include <string>

// The system's own description of an error number (strerror on POSIX,
// FormatMessageW on Windows), as UTF-8 without a trailing line break.
std::string SystemErrorText(int systemCode);

#ifdef _WIN32
// Test seam for the Windows ReplaceFile: when set, it is asked before each
// step ("create-temp", "write", "flush", "replace") and a nonzero answer makes
// that step fail with that system error code, as if the system had said so.
extern int (*g_pfnReplaceFault)(const char* step);
#endif
