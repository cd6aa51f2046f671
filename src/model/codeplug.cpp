// SPDX-License-Identifier: GPL-3.0-or-later
#include "codeplug.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Outcome OpenFailed(FileError error) {
    Outcome outcome;
    outcome.failure = Failure::open;
    outcome.error = std::move(error);
    return outcome;
}

Outcome IoFailed(FileError error) {
    Outcome outcome;
    outcome.failure = error.afterOpen ? Failure::io : Failure::open;
    outcome.error = std::move(error);
    return outcome;
}

Outcome Failed(Failure failure, std::uint64_t length = 0) {
    Outcome outcome;
    outcome.failure = failure;
    outcome.length = length;
    return outcome;
}

Outcome Succeeded(Notice notice) {
    Outcome outcome;
    outcome.notice = notice;
    return outcome;
}

// Opens `path` and checks its length; the outcome is a success when the file
// can be used.
Outcome OpenWithLength(CFile& file, const std::string& path, CFile::Mode mode,
                       std::uint64_t expected, CSyncGroup* group = nullptr) {
    if (FileError error = group ? group->Open(file, path, mode) : file.Open(path, mode))
        return OpenFailed(std::move(error));
    if (file.GetLength() != expected)
        return Failed(Failure::notValid, file.GetLength());
    return {};
}

// Reads exactly `count` bytes at `offset`; a short read is a read error,
// never zeros.
Outcome ReadExactly(CFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
    std::size_t done = 0;
    if (FileError error = file.ReadAt(offset, buffer, count, done))
        return IoFailed(std::move(error));
    if (done != count)
        return Failed(Failure::readError);
    return {};
}

// Opens a codeplug, checks its length and reads its four slot bytes as they
// lie in the file (offset order), with one positioned read.
Outcome ReadSlotBlock(CFile& file, const std::string& path, CFile::Mode mode,
                      std::uint8_t (&block)[SLOT_COUNT]) {
    Outcome outcome = OpenWithLength(file, path, mode, CODEPLUG_SIZE);
    if (!outcome.Ok())
        return outcome;
    return ReadExactly(file, FIRST_SLOT.value, block, sizeof block);
}

std::uint64_t HashBytes(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Reads the whole of a file a save is about to replace, in pieces, for its
// hash and its first bytes; false (with `error`) when it could not.
bool ReadOldFile(const OldFile& old, DiskIdentity& found, bool& looksLikeCodeplug,
                 FileError& error) {
    found = DiskIdentity{old, 0xcbf29ce484222325ULL};
    if (!old.read) {
        error = Refused(FileRefusal::unreadable, {});
        return false;
    }
    std::vector<std::uint8_t> piece(std::size_t(1) << 16);
    std::uint8_t head[CODEPLUG_PREFIX_SIZE] = {};
    std::uint64_t total = 0;
    for (;;) {
        std::size_t done = 0;
        if (FileError failed = old.read(total, piece.data(), piece.size(), done)) {
            error = std::move(failed);
            return false;
        }
        if (done == 0)
            break;
        for (std::size_t i = 0; i < done; ++i) {
            if (total + i < sizeof head)
                head[total + i] = piece[i];
            found.hash ^= piece[i];
            found.hash *= 0x100000001b3ULL;
        }
        total += done;
    }
    // What was read is what the hash stands for.
    found.stamp.size = total;
    looksLikeCodeplug = LooksLikeCodeplug(
        head, static_cast<std::size_t>(std::min<std::uint64_t>(total, sizeof head)));
    return true;
}

// The question a codeplug save puts to the file it holds locked.
ReplaceCheck CheckFor(const Replaceable& replaceable, DiskCheck& check) {
    return [replaceable, &check](const OldFile& old) -> FileError {
        const auto refuse = [&check](DiskChange change, FileRefusal refusal) {
            check.change = change;
            return Refused(refusal, {});
        };
        if (!replaceable.fileExpected)
            return refuse(DiskChange::appeared, FileRefusal::appeared);
        bool looksLikeCodeplug = false;
        FileError error;
        if (!ReadOldFile(old, check.found, looksLikeCodeplug, error)) {
            check.change = DiskChange::unknown;
            // A name replaced meanwhile has a refusal of its own; any other
            // failure keeps its cause and number for the words of "why".
            if (error.refusal == FileRefusal::none)
                error.refusal = FileRefusal::unreadable;
            // Named as the save's target is, as the user gave it.
            error.afterOpen = false;
            return error;
        }
        if (replaceable.bytes && replaceable.bytes->SameBytes(check.found))
            return {};
        if (replaceable.anyCodeplug)
            return looksLikeCodeplug ? FileError{}
                                     : refuse(DiskChange::notCodeplug, FileRefusal::notCodeplug);
        return refuse(DiskChange::changed, FileRefusal::changed);
    };
}

// The length as it is now, asked of the locked file: a program that ignores
// the lock may have cut or grown it since it was opened.
Outcome LengthNow(CFile& file, std::uint64_t expected) {
    FileStamp now;
    if (FileError error = file.Stat(now))
        return IoFailed(std::move(error));
    if (now.size != expected)
        return Failed(Failure::notValid, now.size);
    return {};
}

Outcome Closed(CFile& file, Outcome outcome) {
    if (FileError error = file.Close())
        return IoFailed(std::move(error));
    return outcome;
}

} // namespace

bool LooksLikeCodeplug(const std::uint8_t* bytes, std::size_t size) {
    return size >= CODEPLUG_PREFIX_SIZE && std::memcmp(bytes, "DfuSe", 5) == 0 &&
           std::memcmp(bytes + 11, "Target", 6) == 0;
}

const char* NoticeText(Notice notice, Language language) {
    const bool english = language == Language::English;
    switch (notice) {
    case Notice::CodeplugLoaded:
        return english ? "Codeplug Loaded" : "Codeplug Caricato";
    case Notice::CodeplugWritten:
        return english ? "Codeplug Written" : "Codeplug Salvato";
    case Notice::CodeplugModified:
        return english ? "Codeplug Modified" : "Codeplug Modificato";
    case Notice::SettingsWritten:
        return english ? "Settings Written" : "Impostazioni Salvate";
    case Notice::SettingsLoaded:
        return english ? "Settings Loaded" : "Impostazioni Caricate";
    }
    return "";
}

std::string MakeFileTitle(const std::string& path) {
    std::string::size_type start = path.find_last_of("/\\");
    if (start != std::string::npos)
        ++start;
    else if (path.size() >= 2 && path[1] == ':')
        start = 2; // a drive letter without a folder
    else
        start = 0;
    return path.substr(start);
}

ButtonChoices::ButtonChoices(const std::array<int, SLOT_COUNT>& rows) {
    for (Slot slot : SLOT_ORDER)
        SetRow(slot, rows[SlotIndex(slot)]);
}

void ButtonChoices::SetRow(Slot slot, int row) {
    m_rows[SlotIndex(slot)] = (row >= 0 && row < FUNCTION_COUNT) ? row : ROW_UNASSIGNED;
}

ButtonChoices ChoicesFromCodes(const SlotCodes& codes) {
    ButtonChoices choices;
    for (Slot slot : SLOT_ORDER) {
        const int row = FindFunctionIndex(codes[SlotIndex(slot)]);
        choices.SetRow(slot, row >= 0 ? row : ROW_DONT_CHANGE);
    }
    return choices;
}

bool Outcome::HasUnknownSlots() const {
    return std::find(unknownSlots.begin(), unknownSlots.end(), true) != unknownSlots.end();
}

CCodeplug::CCodeplug() : m_image(new std::uint8_t[CODEPLUG_SIZE]()) {}

CCodeplug::CCodeplug(const CCodeplug& other) : CCodeplug() {
    std::copy_n(other.Data(), CODEPLUG_SIZE, Data());
}

CCodeplug& CCodeplug::operator=(const CCodeplug& other) {
    std::copy_n(other.Data(), CODEPLUG_SIZE, Data());
    return *this;
}

Outcome ApplyButtonsToCodeplug(const ButtonChoices& choices, const std::string& path,
                               CSyncGroup* group, Patch patch) {
    // The slots are contiguous: read them with the prefix in one call, keep
    // the "-- Don't Change! --" ones, and write all four with one call so
    // the file is never torn between old and new codes.
    CFile file;
    Outcome outcome = OpenWithLength(file, path, CFile::Mode::readWrite, CODEPLUG_SIZE, group);
    if (!outcome.Ok())
        return outcome;
    std::uint8_t head[FIRST_SLOT.value + SLOT_COUNT];
    outcome = ReadExactly(file, 0, head, sizeof head);
    if (outcome.failure == Failure::readError) {
        // Cut short under us: say so, not that the disk failed to read.
        Outcome length = LengthNow(file, CODEPLUG_SIZE);
        return length.Ok() ? outcome : length;
    }
    if (!outcome.Ok())
        return outcome;
    if (patch == Patch::codeplugsOnly && !LooksLikeCodeplug(head, sizeof head)) {
        outcome = Failed(Failure::notValid, CODEPLUG_SIZE);
        outcome.looksLikeCodeplug = false;
        return outcome;
    }
    std::uint8_t* block = head + FIRST_SLOT.value;
    bool changed = false;
    for (const SlotFacts& facts : SLOT_FACTS) {
        const std::uint8_t code = FunctionCodeAt(choices.Row(facts.slot));
        std::uint8_t& byte = block[facts.offset.value - FIRST_SLOT.value];
        if (code != CODE_DONT_CHANGE && code != byte) {
            byte = code;
            changed = true;
        }
    }
    if (changed) {
        outcome = LengthNow(file, CODEPLUG_SIZE);
        if (!outcome.Ok())
            return outcome;
        if (FileError error = group ? group->WriteAt(file, FIRST_SLOT.value, block, SLOT_COUNT)
                                    : file.WriteAt(FIRST_SLOT.value, block, SLOT_COUNT))
            return IoFailed(std::move(error));
        if (FileError error = group ? group->Add(file) : file.Sync())
            return IoFailed(std::move(error));
        // Written, but to no avail where another program renamed or replaced
        // the file meanwhile: the name no longer leads to what was patched.
        if (FileError error = file.CheckName())
            return IoFailed(std::move(error));
    }
    outcome = Closed(file, Succeeded(Notice::CodeplugModified));
    outcome.changed = changed;
    return outcome;
}

Outcome SaveButtonSettings(const ButtonChoices& choices, const std::string& path,
                           const ReplaceCheck& check) {
    std::uint8_t bytes[BUTTON_SETTINGS_SIZE];
    for (Slot slot : SLOT_ORDER)
        bytes[SlotIndex(slot)] = static_cast<std::uint8_t>(choices.Row(slot));
    if (FileError error = ReplaceFile(path, bytes, sizeof bytes, nullptr, check))
        return IoFailed(std::move(error));
    return Succeeded(Notice::SettingsWritten);
}

Outcome LoadButtonSettings(const std::string& path, ButtonChoices& choices) {
    CFile file;
    Outcome outcome = OpenWithLength(file, path, CFile::Mode::read, BUTTON_SETTINGS_SIZE);
    if (!outcome.Ok())
        return outcome;
    std::uint8_t bytes[BUTTON_SETTINGS_SIZE];
    outcome = ReadExactly(file, 0, bytes, sizeof bytes);
    if (!outcome.Ok())
        return outcome;
    outcome = Closed(file, Succeeded(Notice::SettingsLoaded));
    if (!outcome.Ok())
        return outcome;
    if (!ChoicesFromSettings(bytes, sizeof bytes, choices))
        return Failed(Failure::notValid, BUTTON_SETTINGS_SIZE);
    return outcome;
}

bool ChoicesFromSettings(const std::uint8_t* bytes, std::size_t size, ButtonChoices& choices) {
    if (size != BUTTON_SETTINGS_SIZE)
        return false;
    ButtonChoices loaded;
    for (Slot slot : SLOT_ORDER) {
        const std::size_t i = SlotIndex(slot);
        // Only rows and the empty selection are settings; any other byte
        // means the file is something else, and guessing would overwrite
        // radios with "Unassigned".
        if (bytes[i] == SETTINGS_NO_SELECTION)
            loaded.SetRow(slot, ROW_UNASSIGNED);
        else if (bytes[i] < FUNCTION_COUNT)
            loaded.SetRow(slot, bytes[i]);
        else
            return false;
    }
    choices = loaded;
    return true;
}

Outcome CheckButtonSettings(const OldFile& old) {
    if (old.size != BUTTON_SETTINGS_SIZE)
        return Failed(Failure::notValid, old.size);
    if (!old.read) {
        Outcome outcome = Failed(Failure::io);
        outcome.error = Refused(FileRefusal::unreadable, {});
        return outcome;
    }
    // One byte more than a settings file holds, so that one grown meanwhile
    // by a program that ignores the lock is not taken for one.
    std::uint8_t bytes[BUTTON_SETTINGS_SIZE + 1];
    std::size_t done = 0;
    if (FileError error = old.read(0, bytes, sizeof bytes, done))
        return IoFailed(std::move(error));
    ButtonChoices choices;
    if (!ChoicesFromSettings(bytes, done, choices))
        return Failed(Failure::notValid, done);
    return {};
}

Outcome ReadSlotCodes(const std::string& path, SlotCodes& codes) {
    CFile file;
    std::uint8_t block[SLOT_COUNT];
    Outcome outcome = ReadSlotBlock(file, path, CFile::Mode::read, block);
    if (!outcome.Ok())
        return outcome;
    if (FileError error = file.Stat(outcome.stamp))
        return IoFailed(std::move(error));
    outcome = Closed(file, outcome);
    if (!outcome.Ok())
        return outcome;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        codes[i] = block[SLOT_FACTS[i].offset.value - FIRST_SLOT.value];
        outcome.unknownSlots[i] = FindFunctionIndex(codes[i]) < 0;
    }
    return outcome;
}

Outcome ReadCodeplugPrefix(const std::string& path) {
    CFile file;
    if (FileError error = file.Open(path, CFile::Mode::read))
        return OpenFailed(std::move(error));
    std::uint8_t head[CODEPLUG_PREFIX_SIZE];
    std::size_t done = 0;
    if (FileError error = file.ReadAt(0, head, sizeof head, done))
        return IoFailed(std::move(error));
    Outcome outcome;
    if (FileError error = file.Stat(outcome.stamp))
        return IoFailed(std::move(error));
    outcome.looksLikeCodeplug = LooksLikeCodeplug(head, done);
    return Closed(file, outcome);
}

Outcome CCodeplugDocument::LoadCodeplug(const std::string& path) {
    // Read into a scratch image first: a load that fails changes nothing.
    CCodeplug scratch;
    CFile file;
    Outcome outcome = OpenWithLength(file, path, CFile::Mode::read, CODEPLUG_SIZE);
    if (!outcome.Ok())
        return outcome;
    outcome = ReadExactly(file, 0, scratch.Data(), CODEPLUG_SIZE);
    if (!outcome.Ok())
        return outcome;
    FileStamp stamp;
    if (FileError error = file.Stat(stamp))
        return IoFailed(std::move(error));
    outcome = Closed(file, Succeeded(Notice::CodeplugLoaded));
    if (!outcome.Ok())
        return outcome;
    outcome.stamp = stamp;
    outcome.looksLikeCodeplug = ::LooksLikeCodeplug(scratch.Data(), CODEPLUG_SIZE);
    m_identity = DiskIdentity{stamp, HashBytes(scratch.Data(), CODEPLUG_SIZE)};

    m_codeplug = scratch;
    SlotCodes codes;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        codes[i] = m_codeplug.At(SLOT_FACTS[i].offset.value);
        outcome.unknownSlots[i] = FindFunctionIndex(codes[i]) < 0;
    }
    m_choices = ChoicesFromCodes(codes);
    m_savedChoices = m_choices;
    m_strCodeplugPath = path;
    return outcome;
}

void CCodeplugDocument::StoreSlotInCodeplug(Slot slot) {
    const std::uint8_t code = FunctionCodeAt(m_choices.Row(slot));
    if (code != CODE_DONT_CHANGE)
        m_codeplug.Data()[FactsOf(slot).offset.value] = code;
}

Outcome CCodeplugDocument::SaveCodeplug(const std::string& path,
                                        const std::optional<Replaceable>& replaceable,
                                        DiskCheck* check) {
    for (Slot slot : SLOT_ORDER)
        StoreSlotInCodeplug(slot);
    DiskCheck found;
    FileStamp stamp;
    const FileError error =
        ReplaceFile(path, m_codeplug.Data(), CODEPLUG_SIZE, nullptr,
                    replaceable ? CheckFor(*replaceable, found) : ReplaceCheck(), &stamp);
    if (check)
        *check = found;
    if (error)
        return IoFailed(error);
    m_savedChoices = m_choices;
    m_strCodeplugPath = path;
    m_identity = DiskIdentity{stamp, HashBytes(m_codeplug.Data(), CODEPLUG_SIZE)};
    Outcome outcome = Succeeded(Notice::CodeplugWritten);
    outcome.stamp = stamp;
    return outcome;
}

Replaceable CCodeplugDocument::OwnFile() const {
    return {true, false, m_identity};
}

Outcome CCodeplugDocument::ApplyButtonsToCodeplug(const std::string& path, Patch patch) const {
    return ::ApplyButtonsToCodeplug(m_choices, path, nullptr, patch);
}

Outcome CCodeplugDocument::SaveButtonSettings(const std::string& path) {
    Outcome outcome = ::SaveButtonSettings(m_choices, path);
    if (outcome.Ok())
        m_settingsChoices = m_choices;
    return outcome;
}

Outcome CCodeplugDocument::LoadButtonSettings(const std::string& path) {
    Outcome outcome = ::LoadButtonSettings(path, m_choices);
    if (outcome.Ok())
        m_settingsChoices = m_choices;
    return outcome;
}

bool CCodeplugDocument::ChoicesDifferFromSettings() const {
    return m_choices != m_settingsChoices;
}

bool CCodeplugDocument::IsModified() const {
    return !m_strCodeplugPath.empty() && m_choices != m_savedChoices;
}

bool CCodeplugDocument::LooksLikeCodeplug() const {
    return ::LooksLikeCodeplug(m_codeplug.Data(), CODEPLUG_SIZE);
}
