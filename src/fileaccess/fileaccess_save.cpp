// SPDX-License-Identifier: GPL-3.0-or-later
// A save, written once for every system: which step comes when, and what
// each outcome means. The steps themselves are each system's
// (fileaccess_impl.h).
#include "fileaccess.h"

#include "fileaccess_impl.h"

#include <optional>
#include <utility>

namespace {

// A new file where there was none, complete and flushed before it gets the
// name; a file another program made there meanwhile is never replaced: the
// save starts again, and its check looks at that file.
FileError CreateNew(SaveTarget& target, const void* data, std::size_t size, bool& again) {
    const InterruptHold hold;
    TemporaryFile temp(target);
    bool refused = false;
    if (FileError error = temp.Create(/*replacing=*/false, refused))
        return error;
    if (FileError error = temp.Write(data, size))
        return error;
    if (FileError error = temp.TakeAttributes(/*replacing=*/false, refused))
        return error;
    if (FileError error = temp.Flush())
        return error;
    return temp.TakeFreeName(again);
}

// The atomic replace: a new file with everything the old one was (owner,
// group, attributes, access rules, mode), complete and flushed, swapped with
// the old one; what came out must be the very file that was held and
// checked, unchanged since, or it is put back and the save starts again.
// Empty when the new file cannot be what the old one was, or the folder
// refuses it: then the old file is to be rewritten in place.
std::optional<FileError> ReplaceAtomically(SaveTarget& target, const void* data, std::size_t size,
                                           bool& again) {
    const InterruptHold hold;
    TemporaryFile temp(target);
    bool refused = false;
    if (FileError error = temp.Create(/*replacing=*/true, refused))
        return refused ? std::nullopt : std::optional(error);
    if (!temp.TakeOwner())
        return std::nullopt;
    // From here a failure costs only the temporary file. The data first: a
    // write by anyone but root clears set-ID bits, so attributes follow it.
    if (FileError error = temp.Write(data, size))
        return error;
    if (FileError error = temp.TakeAttributes(/*replacing=*/true, refused))
        return refused ? std::nullopt : std::optional(error);
    if (FileError error = temp.Flush())
        return error;
    // Bytes written into the old file since the check would go with it.
    if (!target.UnchangedSinceCheck(/*renamed=*/false)) {
        again = true;
        return Refused(FileRefusal::writtenWhileSaving, target.Path());
    }
    if (FileError error = temp.StepAside(refused, again); error || refused || again)
        return refused ? std::nullopt : std::optional(error);
    const bool sameFile = temp.OldCameOut();
    if (!sameFile || !target.UnchangedSinceCheck(/*renamed=*/true)) {
        if (FileError error = temp.PutBack())
            return error;
        again = true;
        return Refused(sameFile ? FileRefusal::writtenWhileSaving
                                : FileRefusal::replacedWhileSaving,
                       target.Path());
    }
    FileError error = temp.TakeName(refused);
    return refused ? std::nullopt : std::optional(error);
}

// Rewrites the held old file where it is: only when the new content has its
// length, and only after its blocks are sure, so that a full disk fails
// before the first byte changes; bytes another program wrote since the
// check send the save back to it.
FileError RewriteInPlace(SaveTarget& target, const void* data, std::size_t size, bool& again) {
    if (target.OldLength() != size) {
        FileError error =
            Refused(FileRefusal::tornInPlace, target.Path(), target.OldLength(), size);
        error.afterOpen = true;
        return error;
    }
    if (!target.UnchangedSinceCheck(/*renamed=*/false)) {
        again = true;
        return Refused(FileRefusal::writtenWhileSaving, target.Path());
    }
    if (FileError error = target.ReserveSpace(size))
        return error;
    {
        const InterruptHold hold;
        if (FileError error = target.RewriteOld(data, size))
            return error;
    }
    if (FileError error = target.FlushOld()) {
        error.writtenNotFlushed = true;
        return error;
    }
    return {};
}

// One round of a save over the held target.
FileError SaveRound(SaveTarget& target, const void* data, std::size_t size, ReplaceMethod* method,
                    const ReplaceCheck& check, FileStamp* written, bool& again) {
    if (FileError error = target.Hold(again); error || again)
        return error;
    if (target.Exists()) {
        if (FileError error = target.Restat())
            return error;
        if (check) {
            if (FileError refusal = check(target.Old())) {
                if (refusal.path.empty())
                    refusal.path = target.Path();
                return refusal;
            }
        }
    }
    if (FileError error = CheckSizeLimit(target.Path(), size))
        return error;
    target.RemoveStaleTemporaries(size);

    ReplaceMethod used = ReplaceMethod::created;
    FileError error;
    if (!target.Exists()) {
        error = CreateNew(target, data, size, again);
    } else if (std::optional<FileError> replaced =
                   target.OnlyInPlace() ? std::nullopt
                                        : ReplaceAtomically(target, data, size, again)) {
        used = ReplaceMethod::atomic;
        error = *replaced;
    } else {
        // Said even when it fails: what the file may now hold depends on it.
        used = ReplaceMethod::inPlace;
        if (method)
            *method = used;
        error = RewriteInPlace(target, data, size, again);
    }
    if (!error && !again) {
        if (method)
            *method = used;
        if (written)
            target.StampWritten(*written);
    }
    return error;
}

} // namespace

FileError ReplaceFile(const std::string& path, const void* data, std::size_t size,
                      ReplaceMethod* method, const ReplaceCheck& check, FileStamp* written) {
    SaveTarget target;
    if (FileError error = target.Resolve(path))
        return error;
    FileError last;
    for (int round = 0; round < SAVE_ROUNDS; ++round) {
        bool again = false;
        FileError error = SaveRound(target, data, size, method, check, written, again);
        if (!again)
            return error;
        last = std::move(error);
        target.Release();
    }
    // Another program keeps changing the name or the file.
    return last ? last : Refused(FileRefusal::nameChanged, path);
}
