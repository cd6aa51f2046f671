// SPDX-License-Identifier: GPL-3.0-or-later
// The platform-neutral part of file access: the report texts.
#include "fileaccess.h"

#include "fileaccess_impl.h"

namespace {

const char* CauseTemplate(FileCause cause) {
    switch (cause) {
    case FileCause::fileNotFound:
        return "%1 non trovato.";
    case FileCause::badPath:
        return "%1 contiene un percorso non corretto.";
    case FileCause::tooManyOpenFiles:
        return "Impossibile aprire %1. Troppi file aperti.";
    case FileCause::accessDenied:
        return "Accesso a %1 negato.";
    case FileCause::sharingViolation:
        return "Violazione di condivisione durante l'accesso a %1.";
    case FileCause::diskFull:
        return "Disco pieno durante l'accesso a %1.";
    case FileCause::none:
    case FileCause::genericException:
        break;
    }
    return "Errore sconosciuto durante l'accesso a %1.";
}

// Words for a failure that no system call reported.
const char* CauseDescription(FileCause cause, bool notRegular) {
    if (notRegular)
        return "not a regular file";
    switch (cause) {
    case FileCause::fileNotFound:
        return "No such file";
    case FileCause::badPath:
        return "Invalid path";
    case FileCause::tooManyOpenFiles:
        return "Too many open files";
    case FileCause::accessDenied:
        return "Permission denied";
    case FileCause::sharingViolation:
        return "the file is in use by another program (locked)";
    case FileCause::diskFull:
        return "No space left on device";
    case FileCause::none:
        return "Success";
    case FileCause::genericException:
        break;
    }
    return "unknown error";
}

} // namespace

std::string FileErrorText(FileCause cause, const std::string& fileName) {
    std::string text = CauseTemplate(cause);
    const std::string name = fileName.empty() ? std::string("un file senza nome") : fileName;
    const std::string::size_type at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

FileError Refused(FileRefusal code, const std::string& path, std::uint64_t found,
                  std::uint64_t wanted) {
    // The cause a refusal reports under where only causes are looked at.
    return {.cause = FileCause::genericException,
            .refusal = code,
            .found = found,
            .wanted = wanted,
            .path = path};
}

std::string FileError::ReportedPath() const {
    // Worked out only here: most failures are never shown with a path.
    return afterOpen ? AbsolutePath(path) : path;
}

std::string FileError::ReportText() const {
    return FileErrorText(cause, ReportedPath());
}

std::string FileError::SystemText() const {
    // A lock held elsewhere shows up as "Resource temporarily unavailable",
    // which says nothing to a user; only the lock call reports this cause.
    if (systemCode != 0 && !notRegular && cause != FileCause::sharingViolation)
        return SystemErrorText(systemCode);
    return CauseDescription(cause, notRegular);
}
