// Stand-in for the platform-neutral part of file access (report texts), used
// only until the shared fileaccess.cpp for the new interface is in the tree.
#include "fileaccess.h"
#include "fileaccess_impl.h"

// Builds the Italian report texts for file errors. FileErrorText picks a format by cause and puts
// the file's name in place of %1, or "un file senza nome" when the name is empty. ReportText shows
// the absolute path once the file was opened. SystemText prefers the system's own text for a
// nonzero code and otherwise uses the cause's text.
std::string FileErrorText(FileCause cause, const std::string& fileName) {
    const char* format = "Errore sconosciuto durante l'accesso a %1.";
    switch (cause) {
    case FileCause::fileNotFound:
        format = "%1 non trovato.";
        break;
    case FileCause::badPath:
        format = "%1 contiene un percorso non corretto.";
        break;
    case FileCause::tooManyOpenFiles:
        format = "Impossibile aprire %1. Troppi file aperti.";
        break;
    case FileCause::accessDenied:
        format = "Accesso a %1 negato.";
        break;
    case FileCause::sharingViolation:
        format = "Violazione di condivisione durante l'accesso a %1.";
        break;
    case FileCause::diskFull:
        format = "Disco pieno durante l'accesso a %1.";
        break;
    // Any cause not listed keeps the unknown-error format set above.
    default:
        break;
    }
    std::string text = format;
    // Each format holds exactly one %1, so find never returns npos here. A format without %1 would
    // make replace throw std::out_of_range.
    text.replace(text.find("%1"), 2, fileName.empty() ? "un file senza nome" : fileName);
    return text;
}

std::string FileError::ReportText() const {
    return FileErrorText(cause, afterOpen ? AbsolutePath(path) : path);
}

std::string FileError::SystemText() const {
    return systemCode ? SystemErrorText(systemCode) : FileErrorText(cause, path);
}
