// What each platform's file access gives the shared part.
#pragma once

#include <string>

// The system's own description of error number `code`, in UTF-8, without a
// trailing line break.
std::string SystemErrorText(int code);

#ifdef _WIN32
// Test seam for the Windows ReplaceFile: when set, it is asked before each
// step ("create-temp", "write", "flush", "replace") and a nonzero answer makes
// that step fail with that system error code, as if the system had said so.
extern int (*g_pfnReplaceFault)(const char* step);
#endif
