// What each platform's file access gives the shared part.
#pragma once

#include <string>

// The system's own description of error number `code`, in UTF-8, without a
// trailing line break.
std::string SystemErrorText(int code);
