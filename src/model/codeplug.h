// SPDX-License-Identifier: GPL-3.0-or-later
// The button model's document: a codeplug image, the four button choices,
// and the operations that load, save and patch codeplugs and button
// settings files.
//
// Shape: CCodeplugDocument owns the image (CCodeplug), the choices
// (ButtonChoices), the path of the codeplug last loaded or saved and the
// choices as they were then. Every operation returns an Outcome (success
// with its notice, or the failure with its cause); the editor and
// quorvel-cli each word an Outcome their own way. Nothing here calls a
// window, and there is no mutable global state.
#pragma once

#include "catalogue.h"
#include "fileaccess.h"
#include "slots.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr std::size_t CODEPLUG_SIZE = 262709;

// A button settings file: one selector position a slot, in SLOT_ORDER.
inline constexpr std::size_t BUTTON_SETTINGS_SIZE = SLOT_COUNT;
// What a selector without a selection stores in a settings file.
inline constexpr std::uint8_t SETTINGS_NO_SELECTION = 0xFF;

// Codeplugs written by the radio's programming software start with the DFU
// file prefix: "DfuSe" at offset 0 and "Target" at offset 11.
inline constexpr std::size_t CODEPLUG_PREFIX_SIZE = 17;
// Whether `size` bytes starting a file carry that prefix.
bool LooksLikeCodeplug(const std::uint8_t* bytes, std::size_t size);

// The operations' own messages: English whatever the interface language.
inline constexpr const char* TEXT_FILE_NOT_VALID = "File not Valid!";
inline constexpr const char* TEXT_FILE_READ_ERROR = "File Read Error!";
inline constexpr const char* TEXT_FILE_DATA_ERROR = "File Data Error!";

// The confirmations, in the interface language.
enum class Notice {
    CodeplugLoaded,
    CodeplugWritten,
    CodeplugModified,
    SettingsWritten,
    SettingsLoaded
};
const char* NoticeText(Notice notice, Language language);

// File name and extension of a path; a slash or a backslash ends a folder.
std::string MakeFileTitle(const std::string& path);

// The four button choices: a catalogue row a slot, in SLOT_ORDER. A row is
// always 0..33; anything else is taken as "Unassigned".
class ButtonChoices {
public:
    ButtonChoices() = default;
    // Rows in SLOT_ORDER.
    explicit ButtonChoices(const std::array<int, SLOT_COUNT>& rows);
    const std::array<int, SLOT_COUNT>& Rows() const { return m_rows; }

    // By position only: an offset does not convert to a Slot.
    int Row(Slot slot) const { return m_rows[SlotIndex(slot)]; }
    void SetRow(Slot slot, int row);

    bool operator==(const ButtonChoices& other) const = default;

private:
    std::array<int, SLOT_COUNT> m_rows{};
};

// A codeplug's four slot codes, in SLOT_ORDER.
using SlotCodes = std::array<std::uint8_t, SLOT_COUNT>;

// The choices that show `codes`: a code the catalogue does not hold becomes
// "-- Don't Change! --", so a later save or apply keeps the radio's byte.
ButtonChoices ChoicesFromCodes(const SlotCodes& codes);

// What an operation came to.
enum class Failure {
    none,
    open,      // the open failed: `error` says why
    io,        // a call after the open failed: `error` says why
    notValid,  // wrong length (`length` holds it), or bytes that mean nothing
    readError, // the file delivered fewer bytes than its length promised
};

// What an apply patches: only files that look like codeplugs, or, once the
// user has said so, any file of a codeplug's length.
enum class Patch { codeplugsOnly, anyFile };

struct Outcome {
    Failure failure = Failure::none;
    FileError error;
    std::optional<Notice> notice; // on success
    std::uint64_t length = 0;     // the length found, with notValid
    // Slots (by index in SLOT_ORDER) whose byte the catalogue does not hold.
    std::array<bool, SLOT_COUNT> unknownSlots{};
    // An apply that found every byte as it should be wrote nothing.
    bool changed = true;
    // The file starts with the codeplug prefix. False on a load is worth a
    // warning; an apply that finds it false (and was not told to patch any
    // file) fails as notValid with this flag, for the caller to ask.
    bool looksLikeCodeplug = true;
    // The file read or written, as it was then (load, save, ReadSlotCodes).
    FileStamp stamp;

    bool Ok() const { return failure == Failure::none; }
    bool HasUnknownSlots() const;
};

// A codeplug image; all zero until something is loaded into it.
class CCodeplug {
public:
    CCodeplug();
    CCodeplug(const CCodeplug& other);
    CCodeplug& operator=(const CCodeplug& other);

    const std::uint8_t* Data() const { return m_image.get(); }
    std::uint8_t* Data() { return m_image.get(); }
    std::uint8_t At(std::size_t offset) const { return m_image[offset]; }

private:
    std::unique_ptr<std::uint8_t[]> m_image;
};

// The operations for callers that keep no document.

// Patches the four slots of the codeplug at `path` in place with one write;
// a slot at "-- Don't Change! --" keeps its byte, and a file that already
// holds the codes is not written at all. The bytes are on disk when the
// outcome is a success: flushed here, or, with a `group`, once the caller
// commits it.
// A file without the codeplug prefix is notValid with looksLikeCodeplug
// false, unless `patch` is anyFile. The length is checked once more on the locked file right before
// the write: a file cut or grown meanwhile is notValid and not written.
Outcome ApplyButtonsToCodeplug(const ButtonChoices& choices, const std::string& path,
                               CSyncGroup* group = nullptr, Patch patch = Patch::codeplugsOnly);
// `check` is asked about an existing file before it is replaced (see
// ReplaceFile).
Outcome SaveButtonSettings(const ButtonChoices& choices, const std::string& path,
                           const ReplaceCheck& check = {});
// A valid settings file is exactly 4 bytes, each a catalogue row or 0xFF
// (which loads as "Unassigned"); anything else is notValid and leaves
// `choices` as it was.
Outcome LoadButtonSettings(const std::string& path, ButtonChoices& choices);
// Whether `size` bytes are a valid button settings file, by the rule of
// LoadButtonSettings; `choices` receives what they stand for when they are,
// and is left as it was when not.
bool ChoicesFromSettings(const std::uint8_t* bytes, std::size_t size, ButtonChoices& choices);
// Reads the existing file a save is about to replace (see ReplaceCheck),
// without letting go of its lock, and tells whether it is a valid button
// settings file: a success when it is; notValid (`length` holding the
// length found) when it is not; open or io with the error when it could
// not be read.
Outcome CheckButtonSettings(const OldFile& old);
// Reads only the four slot codes of a codeplug, under the same share rule
// and length check as a load.
Outcome ReadSlotCodes(const std::string& path, SlotCodes& codes);
// Reads the start of the file at `path`, of any length, under the readers'
// share rule: `looksLikeCodeplug` says whether it has the codeplug prefix
// and `stamp` is the file read.
Outcome ReadCodeplugPrefix(const std::string& path);

// What the document knows of the codeplug file it last loaded or saved, or
// of a file a save found in its way.
struct DiskIdentity {
    FileStamp stamp;        // device, inode, size, modification time
    std::uint64_t hash = 0; // of its bytes (FNV-1a, 64 bits)
    // Same bytes, same file for the user: a program that wrote back what a
    // file held changed nothing worth asking about.
    bool SameBytes(const DiskIdentity& other) const {
        return stamp.size == other.stamp.size && hash == other.hash;
    }
};

// What a codeplug save may replace. It is asked of the file the save holds
// locked, right before the write, so a change made before the lock is seen
// and one made after it cannot happen.
struct Replaceable {
    // False: there was no file; one that appears meanwhile was never looked
    // at, and is not replaced.
    bool fileExpected = true;
    // Any file with the codeplug prefix may be replaced.
    bool anyCodeplug = false;
    // A file holding exactly these bytes may be replaced: what the document
    // loaded or saved, or what the user agreed to overwrite.
    std::optional<DiskIdentity> bytes;
};

// Why a save's check refused the file it found.
enum class DiskChange {
    none,        // not refused by the check
    changed,     // other bytes than expected
    notCodeplug, // no codeplug prefix, and not the bytes agreed to
    appeared,    // a file where there was none
    unknown,     // it could not be read, so nobody can tell: not written
};

// What a save's check found; `found` is the file as it was, which a later
// save can be told to replace (Replaceable::bytes) once the user agreed.
struct DiskCheck {
    DiskChange change = DiskChange::none;
    DiskIdentity found;
};

class CCodeplugDocument {
public:
    // A failed load changes nothing. On success the choices show the file's
    // slots, and `unknownSlots` names those the catalogue does not hold.
    Outcome LoadCodeplug(const std::string& path);
    // Stores the choices into the image (a slot at "-- Don't Change! --"
    // keeps its byte; the image keeps them whatever happens next), then
    // writes the whole image. With `replaceable`, an existing file is
    // replaced only as it allows, asked of the locked file right before the
    // write; a refusal is a failure with its reason, and `check` says what
    // was found. Without, whatever is there is replaced.
    Outcome SaveCodeplug(const std::string& path,
                         const std::optional<Replaceable>& replaceable = std::nullopt,
                         DiskCheck* check = nullptr);
    // What replacing the document's own file needs: the bytes it loaded or
    // saved there.
    Replaceable OwnFile() const;
    Outcome ApplyButtonsToCodeplug(const std::string& path,
                                   Patch patch = Patch::codeplugsOnly) const;
    Outcome SaveButtonSettings(const std::string& path);
    Outcome LoadButtonSettings(const std::string& path);

    const ButtonChoices& Choices() const { return m_choices; }
    void SetChoices(const ButtonChoices& choices) { m_choices = choices; }
    void SetChoice(Slot slot, int row) { m_choices.SetRow(slot, row); }

    const CCodeplug& Codeplug() const { return m_codeplug; }
    // The codeplug last loaded or saved, as its path was given; empty until then.
    const std::string& Path() const { return m_strCodeplugPath; }
    // A codeplug is known and the choices differ from it as last loaded or
    // saved.
    bool IsModified() const;
    // The choices differ from those at the start, or from those the button
    // settings file last loaded or saved held.
    bool ChoicesDifferFromSettings() const;
    // The image starts with the codeplug prefix.
    bool LooksLikeCodeplug() const;

    // The file last loaded or saved, as it was then; empty until then.
    const std::optional<DiskIdentity>& Identity() const { return m_identity; }

private:
    void StoreSlotInCodeplug(Slot slot);

    CCodeplug m_codeplug;
    ButtonChoices m_choices;
    ButtonChoices m_savedChoices;
    ButtonChoices m_settingsChoices;
    std::string m_strCodeplugPath;
    std::optional<DiskIdentity> m_identity;
};
