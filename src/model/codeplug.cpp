#include "codeplug.h"

#include "catalogue.h"

#include <algorithm>
#include <memory>

std::uint8_t g_Codeplug[CODEPLUG_SIZE] = {};

const char* NoticeText(Notice notice, int language) {
    const bool english = language == 0;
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

void CButtonEditor::ReportOpenFailure(const FileOpenError& error) {
    ShowMessage(error.notRegular ? std::string(TEXT_FILE_NOT_VALID) : error.ReportText());
}

void CButtonEditor::Confirm(Notice notice) {
    ShowNotice(NoticeText(notice, GetLanguage()));
}

void CButtonEditor::SelectSlotFromCodeplug(int slot) {
    const int row = FindFunctionIndex(g_Codeplug[slot]);
    if (row >= 0) {
        SetSelectorPosition(slot, row);
        return;
    }
    ShowMessage(TEXT_FILE_DATA_ERROR);
    // Keep the radio's byte: a later save or apply must not overwrite a code
    // this editor does not know.
    SetSelectorPosition(slot, ROW_DONT_CHANGE);
}

void CButtonEditor::StoreSlotInCodeplug(int slot) {
    const std::uint8_t code = FunctionCodeAt(GetSelectorPosition(slot));
    if (code != CODE_DONT_CHANGE)
        g_Codeplug[slot] = code;
}

int CButtonEditor::WriteSlotToFile(CFile& file, int slot) {
    const std::uint8_t code = FunctionCodeAt(GetSelectorPosition(slot));
    if (code == CODE_DONT_CHANGE)
        return 0;
    if (file.Seek(static_cast<std::uint64_t>(slot)) != static_cast<std::uint64_t>(slot)) {
        ShowMessage(TEXT_FILE_SIZE_ERROR);
        return -1;
    }
    file.Write(&code, 1);
    return 0;
}

void CButtonEditor::LoadCodeplug(const std::string& path) {
    // Read into a scratch image first: a load that fails changes nothing.
    CFile file;
    FileOpenError error;
    if (!file.Open(path, CFile::Mode::read, error)) {
        ReportOpenFailure(error);
        return;
    }
    if (file.GetLength() != CODEPLUG_SIZE) {
        ShowMessage(TEXT_FILE_NOT_VALID);
        return;
    }
    const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[CODEPLUG_SIZE]);
    if (file.Read(scratch.get(), CODEPLUG_SIZE) != CODEPLUG_SIZE) {
        ShowMessage(TEXT_FILE_READ_ERROR);
        return;
    }
    file.Close();

    std::copy_n(scratch.get(), CODEPLUG_SIZE, g_Codeplug);
    for (int slot : SLOT_ORDER)
        SetSelectorPosition(slot, ROW_UNASSIGNED);
    for (int slot : SLOT_ORDER)
        SelectSlotFromCodeplug(slot);
    m_strCodeplugPath = path;
    SetCodeplugName(MakeFileTitle(path));
    Confirm(Notice::CodeplugLoaded);
}

void CButtonEditor::SaveCodeplug(const std::string& path) {
    for (int slot : SLOT_ORDER)
        StoreSlotInCodeplug(slot);
    FileOpenError error;
    if (!SaveFileSafely(path, g_Codeplug, CODEPLUG_SIZE, error)) {
        ReportOpenFailure(error);
        return;
    }
    m_strCodeplugPath = path;
    SetCodeplugName(MakeFileTitle(path));
    Confirm(Notice::CodeplugWritten);
}

void CButtonEditor::ApplyButtonsToCodeplug(const std::string& path) {
    CFile file;
    FileOpenError error;
    if (!file.Open(path, CFile::Mode::readWrite, error)) {
        ReportOpenFailure(error);
        return;
    }
    if (file.GetLength() != CODEPLUG_SIZE) {
        ShowMessage(TEXT_FILE_NOT_VALID);
        return;
    }
    for (int slot : SLOT_ORDER) {
        if (WriteSlotToFile(file, slot) != 0)
            return;
    }
    file.Close();
    Confirm(Notice::CodeplugModified);
}

void CButtonEditor::SaveButtonSettings(const std::string& path) {
    std::uint8_t bytes[BUTTON_SETTINGS_SIZE];
    for (std::size_t i = 0; i < BUTTON_SETTINGS_SIZE; ++i)
        bytes[i] = static_cast<std::uint8_t>(GetSelectorPosition(SLOT_ORDER[i]) & 0xFF);
    FileOpenError error;
    if (!SaveFileSafely(path, bytes, sizeof bytes, error)) {
        ReportOpenFailure(error);
        return;
    }
    Confirm(Notice::SettingsWritten);
}

void CButtonEditor::LoadButtonSettings(const std::string& path) {
    CFile file;
    FileOpenError error;
    if (!file.Open(path, CFile::Mode::read, error)) {
        ReportOpenFailure(error);
        return;
    }
    if (file.GetLength() != BUTTON_SETTINGS_SIZE) {
        ShowMessage(TEXT_FILE_NOT_VALID);
        return;
    }
    // A short read leaves zeros, which select "Unassigned".
    std::uint8_t bytes[BUTTON_SETTINGS_SIZE] = {};
    file.Read(bytes, sizeof bytes);
    for (std::size_t i = 0; i < BUTTON_SETTINGS_SIZE; ++i) {
        const int count = GetSelectorCount(SLOT_TOP_SHORT);
        SetSelectorPosition(SLOT_ORDER[i], bytes[i] < count ? bytes[i] : ROW_UNASSIGNED);
    }
    file.Close();
    Confirm(Notice::SettingsLoaded);
}
