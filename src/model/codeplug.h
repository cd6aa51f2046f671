// The codeplug image, its four button slots, and the operations that load,
// save and patch codeplugs and button settings files. The operations reach
// the window only through the view services declared in CButtonEditor, which
// the main dialog implements.
#pragma once

#include "fileaccess.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t CODEPLUG_SIZE = 262709;

// Offsets of the button codes in a codeplug.
inline constexpr int SLOT_TOP_SHORT = 8999;
inline constexpr int SLOT_TOP_LONG = 9000;
inline constexpr int SLOT_BOTTOM_SHORT = 9001;
inline constexpr int SLOT_BOTTOM_LONG = 9002;

// The selectors' order on screen, which every pass over the slots follows and
// which a button settings file stores. Not the order of the offsets.
inline constexpr std::array<int, 4> SLOT_ORDER = {SLOT_TOP_SHORT, SLOT_BOTTOM_SHORT, SLOT_TOP_LONG,
                                                  SLOT_BOTTOM_LONG};

// A button settings file: one selector position a slot, in SLOT_ORDER.
inline constexpr std::size_t BUTTON_SETTINGS_SIZE = SLOT_ORDER.size();

// The one codeplug image of the process; all zero at start.
extern std::uint8_t g_Codeplug[CODEPLUG_SIZE];

// The operations' own messages: English whatever the interface language.
inline constexpr const char* TEXT_FILE_NOT_VALID = "File not Valid!";
inline constexpr const char* TEXT_FILE_READ_ERROR = "File Read Error!";
inline constexpr const char* TEXT_FILE_DATA_ERROR = "File Data Error!";
inline constexpr const char* TEXT_FILE_SIZE_ERROR = "File Size Error!";

// The confirmations, in the interface language.
enum class Notice {
    CodeplugLoaded,
    CodeplugWritten,
    CodeplugModified,
    SettingsWritten,
    SettingsLoaded
};
const char* NoticeText(Notice notice, int language);

// File name and extension of a path; a slash or a backslash ends a folder.
std::string MakeFileTitle(const std::string& path);

class CButtonEditor {
public:
    virtual ~CButtonEditor() = default;

    void LoadCodeplug(const std::string& path);
    void SaveCodeplug(const std::string& path);
    void ApplyButtonsToCodeplug(const std::string& path);
    void SaveButtonSettings(const std::string& path);
    void LoadButtonSettings(const std::string& path);

    void SelectSlotFromCodeplug(int slot);
    void StoreSlotInCodeplug(int slot);
    // 0 on success (also when the slot needs no write); -1 after "File Size Error!".
    int WriteSlotToFile(CFile& file, int slot);

    // Path of the codeplug last loaded or saved, as it was given; empty until then.
    std::string m_strCodeplugPath;

protected:
    // View services. A slot is one of the four SLOT_ constants; a position is
    // a catalogue row.
    virtual int GetSelectorPosition(int slot) const = 0;
    virtual void SetSelectorPosition(int slot, int position) = 0;
    virtual int GetSelectorCount(int slot) const = 0;
    virtual void SetCodeplugName(const std::string& text) = 0;
    // The timed confirmation; returns once it has closed.
    virtual void ShowNotice(const std::string& text) = 0;
    // A modal box with one OK button and the exclamation icon.
    virtual void ShowMessage(const std::string& text) = 0;
    // 0 English, anything else Italian.
    virtual int GetLanguage() const = 0;
    // A failed open: by default the open's file-error report, or "File not
    // Valid!" for something that is not a regular file, in a message box.
    virtual void ReportOpenFailure(const FileOpenError& error);

private:
    void Confirm(Notice notice);
};
