// The program's own texts that exist in English and in Italian, and the test
// that tells an Italian window system from its maximise command.
#pragma once

#include "catalogue.h"

#include <QString>

enum class TextId {
    labelTopShort,
    labelBottomShort,
    labelTopLong,
    labelBottomLong,
    onTop,           // window-menu item, chosen by the system's language
    applyTitle,      // apply chooser's title, chosen by the system's language
    unsavedQuestion, // "%1": the codeplug's file name
    saveAnswer,
    discardAnswer,
    cancelAnswer,
    recentMenu,
};

struct TEXT_PAIR {
    const char* pszEnglish; // UTF-8
    const char* pszItalian;
};

QString LanguageText(TextId id, Language language);

// The four button labels in the selectors' order, with their controls.
struct LABEL_TEXT {
    int nId;
    TextId text;
};
extern const LABEL_TEXT BUTTON_LABELS[4];

// True when a maximise command reads "ingrandisci" once its mnemonic
// markers are gone, in any mix of cases.
bool IsItalianMaximizeText(QString text);
