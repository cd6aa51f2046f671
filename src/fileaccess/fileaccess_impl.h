// SPDX-License-Identifier: GPL-3.0-or-later
// What each platform's file access gives the shared part: the system's
// words for an error, the fault hook, and the steps of a save. The save's
// policy (which step comes when, what each outcome means) is written once,
// in fileaccess_save.cpp; fileaccess_posix.cpp and fileaccess_win.cpp each
// give the steps under these names.
#pragma once

#include "fileaccess.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The system's own description of error number `code`, in UTF-8, without a
// trailing line break.
std::string SystemErrorText(int code);

// Test seam: when set, it is asked before each step with the handle the step
// is about (or null) and a nonzero answer makes that step fail with that
// system error code (errno, or GetLastError on Windows), as if the system had
// said so. Steps: "opened" (a file was opened, before its name is checked
// again), "write-at" (before CFile::WriteAt writes), and a save's
// "create-temp", "write", "flush", "replace". A test may also act on the file
// or its name there, as another program could at that moment.
extern int (*g_pfnFileStep)(const char* step, void* handle);

// Asks the fault hook about `step`; 0 to go on.
inline int FaultAt(const char* step, void* handle = nullptr) {
    return g_pfnFileStep ? g_pfnFileStep(step, handle) : 0;
}

// How many times a save starts again because the name came to lead to
// another file, or the file changed after its check, before it gives up.
inline constexpr int SAVE_ROUNDS = 8;

// The file-size limit of this process for a write reaching `size` bytes: a
// sizeLimit refusal when it is past it, nothing where there is no limit.
FileError CheckSizeLimit(const std::string& path, std::uint64_t size);

// Signals that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait
// while it lives, so that a save is never left half done by them; nothing
// where there are none.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What a save replaces: its folder, held from the start, the name in it (a
// link the user named resolved once), and the old file, held and locked
// (none when the name is free).
class SaveTarget {
public:
    SaveTarget();
    ~SaveTarget();
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Resolves a link the user named, once for the whole save.
    FileError Resolve(const std::string& path);
    // Holds the folder and the old file at the name, locked as a writer's.
    // `again`: the name led elsewhere by the time the file was held, and
    // nothing is held.
    FileError Hold(bool& again);
    // Lets go of whatever Hold took.
    void Release();

    const std::string& Path() const;
    bool Exists() const;
    // Looks at the held old file again: what the check sees, and what the
    // replace later insists on.
    FileError Restat();
    // The held old file for a check: its stamp and a reader that keeps the
    // lock.
    OldFile Old() const;
    // A rename would lose what the old file has: other names, an owner the
    // saver cannot give a new file, or a file that may not be moved.
    bool OnlyInPlace() const;
    std::uint64_t OldLength() const;
    // The held old file is as Restat found it. After it was renamed (by a
    // swap) only its length and modification time can tell.
    bool UnchangedSinceCheck(bool renamed) const;
    // Removes what killed saves left in the folder: only our own temporary
    // files, of a size a save like this one leaves.
    void RemoveStaleTemporaries(std::uint64_t saveSize);

    // In place: every block of the first `size` bytes made sure of, so that
    // a full disk fails before the first byte changes; a refusal where it
    // cannot be.
    FileError ReserveSpace(std::size_t size);
    // In place: writes all of `data` at the start of the old file and puts
    // back what the write took away (set-ID bits); partlyWritten once bytes
    // changed.
    FileError RewriteOld(const void* data, std::size_t size);
    FileError FlushOld();
    // The stamp of what the name leads to once the save is done.
    void StampWritten(FileStamp& stamp) const;

    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// The new content, in a file of its own beside the target until it takes
// the name; every way out before that removes it.
class TemporaryFile {
public:
    explicit TemporaryFile(SaveTarget& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Makes the file, locked, with the access rules of a new file or (with
    // `replacing`) none beyond the saver's until they are taken from the old
    // one. `refused`: the folder refused it, and the old file may still be
    // rewritten in place.
    FileError Create(bool replacing, bool& refused);
    // Takes the old file's owner and group before the data goes in; false
    // where it cannot.
    bool TakeOwner();
    FileError Write(const void* data, std::size_t size);
    // The attributes the file is to have: the old file's (extended
    // attributes, ACL or access rules, mode), or a new file's. `refused`
    // where the system would not give exactly the old ones.
    FileError TakeAttributes(bool replacing, bool& refused);
    FileError Flush();
    // A new file takes the free name; `again` when another program took it
    // meanwhile (the save starts again over that file).
    FileError TakeFreeName(bool& again);
    // The old file leaves the name and the new one takes it, in one step
    // where the system can. `refused`: the folder or the file refused it and
    // nothing changed; `again`: the name no longer led to the held file, and
    // nothing changed.
    FileError StepAside(bool& refused, bool& again);
    // What left the name is the very file held.
    bool OldCameOut() const;
    // Undoes StepAside: the file that left the name has it again.
    FileError PutBack();
    // Completes StepAside: the new file has the name, the old one is gone.
    // `refused`: the name could not be given, the old file has it again,
    // and it may still be rewritten in place.
    FileError TakeName(bool& refused);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
