#include "filetexts.h"

#include "codeplug.h"

#include <sys/stat.h>

const char* CauseText(FileCause cause) {
    switch (cause) {
    case FileCause::fileNotFound:
        return "file not found";
    case FileCause::badPath:
        return "the path is not valid";
    case FileCause::tooManyOpenFiles:
        return "too many open files";
    case FileCause::accessDenied:
        return "access denied";
    case FileCause::sharingViolation:
        return "the file is in use by another program (locked)";
    case FileCause::diskFull:
        return "disk full";
    case FileCause::none:
    case FileCause::genericException:
        break;
    }
    return "unknown error";
}

std::string OpenFailureText(const FileOpenError& error) {
    return error.notRegular ? std::string("not a regular file") : CauseText(error.cause);
}

std::string LengthFailureText(std::uint64_t length, std::uint64_t expected) {
    return std::string(TEXT_FILE_NOT_VALID) + " It is " + std::to_string(length) +
           " bytes long instead of " + std::to_string(expected) + ".";
}

std::string ExplainMessage(const std::string& message, const std::string& path,
                           std::uint64_t expectedSize) {
    struct stat st {};
    if (message == TEXT_FILE_NOT_VALID && ::stat(path.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) != expectedSize)
        return LengthFailureText(static_cast<std::uint64_t>(st.st_size), expectedSize);
    return message;
}
