// English explanations of file failures for the command line. The causes are
// the model's; only the wording is ours.
#pragma once

#include "fileaccess.h"

#include <cstdint>
#include <string>

const char* CauseText(FileCause cause);

// Why an open failed.
std::string OpenFailureText(const FileOpenError& error);

// "File not Valid!" with the length found and the one expected.
std::string LengthFailureText(std::uint64_t length, std::uint64_t expected);

// Explains a message the model showed for `path` once the file was open:
// "File not Valid!" gets the length found; its other texts are English.
std::string ExplainMessage(const std::string& message, const std::string& path,
                           std::uint64_t expectedSize);
