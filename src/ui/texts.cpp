// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts.h"

#include "maindialogtemplate.h"

#include <iterator>

namespace {

struct TextPair {
    TextId id;
    const char* english; // UTF-8
    const char* italian;
};

// Each row names its TextId, in the enum's order.
constexpr TextPair TEXT_PAIRS[] = {
    {TextId::menuFile, "&File", "&File"},
    {TextId::loadCodeplug, "Load Codeplug...", "Carica Codeplug..."},
    {TextId::saveCodeplug, "Save Codeplug", "Salva Codeplug"},
    {TextId::saveCodeplugAs, "Save Codeplug as...", "Salva Codeplug con Nome..."},
    {TextId::applyButtons, "Apply Buttons Settings to Codeplug...",
     "Applica Impostazioni Pulsanti a Codeplug..."},
    {TextId::loadButtons, "Load Buttons Settings...", "Carica Impostazioni Pulsanti..."},
    {TextId::saveButtonsAs, "Save Buttons Settings as...",
     "Salva Impostazioni Pulsanti con Nome..."},
    {TextId::exit, "Exit", "Esci"},
    {TextId::menuLanguage, "&Language", "&Lingua"},
    {TextId::english, "English", "Inglese"},
    {TextId::italian, "Italian", "Italiano"},
    {TextId::menuHelp, "&?", "&?"},
    {TextId::about, "Info...", "Info..."},
    {TextId::recentMenu, "Recent Codeplugs", "Codeplug Recenti"},
    {TextId::restore, "&Restore", "&Ripristina"},
    {TextId::move, "&Move", "&Sposta"},
    {TextId::size, "&Size", "Ridi&mensiona"},
    {TextId::minimize, "Mi&nimize", "Riduci a &icona"},
    {TextId::maximize, "Ma&ximize", "I&ngrandisci"},
    {TextId::close, "&Close", "&Chiudi"},
    {TextId::onTop, "On Top", "Primo Piano"},
    {TextId::applyTitle, "Apply", "Applica"},
    {TextId::codeplugLabel, " Codeplug", " Codeplug"},
    {TextId::unsavedQuestion, "The button choices of %1 have changed.\nSave them to the codeplug?",
     "Le scelte dei pulsanti di %1 sono cambiate.\nSalvarle nel codeplug?"},
    {TextId::unsavedButtonsQuestion,
     "The button choices have changed.\nSave them to a button settings file?",
     "Le scelte dei pulsanti sono cambiate.\nSalvarle in un file di impostazioni pulsanti?"},
    {TextId::saveAnswer, "&Save", "&Salva"},
    {TextId::discardAnswer, "&Discard", "&Non salvare"},
    {TextId::cancelAnswer, "Cancel", "Annulla"},
    {TextId::changedOnDiskQuestion,
     "%1 has been changed by another program since it was loaded or saved.\nOverwrite it with "
     "the editor's choices, or reload it?",
     "%1 è stato modificato da un altro programma dopo l'ultimo caricamento o salvataggio.\n"
     "Sovrascriverlo con le scelte dell'editor, o ricaricarlo?"},
    {TextId::overwriteAnswer, "&Overwrite", "&Sovrascrivi"},
    {TextId::reloadAnswer, "&Reload", "&Ricarica"},
    {TextId::patchNotCodeplugQuestion,
     "%1 does not look like a codeplug (it lacks the codeplug prefix).\nPatch it anyway?",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug).\nModificarlo comunque?"},
    {TextId::replaceNotCodeplugQuestion,
     "%1 does not look like a codeplug (it lacks the codeplug prefix).\nReplace it anyway?",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug).\nSostituirlo comunque?"},
    {TextId::yesAnswer, "&Yes", "&Sì"},
    {TextId::noAnswer, "&No", "&No"},
    {TextId::notCodeplugWarning, "%1 does not look like a codeplug (it lacks the codeplug prefix).",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug)."},
    {TextId::moveUnavailable,
     "Wayland does not let programs move their windows: drag the title bar instead.",
     "Wayland non permette ai programmi di spostare le proprie finestre: trascinare la barra "
     "del titolo."},
    {TextId::onTopUnavailable, "Wayland does not let programs keep a window on top of the others.",
     "Wayland non permette ai programmi di tenere una finestra in primo piano."},
};

// True when row i holds TextId i, so a row missing, added twice or out of
// place stops the build.
constexpr bool RowsKeyedById() {
    for (std::size_t i = 0; i < std::size(TEXT_PAIRS); ++i) {
        if (static_cast<std::size_t>(TEXT_PAIRS[i].id) != i)
            return false;
    }
    return true;
}
static_assert(RowsKeyedById(), "TEXT_PAIRS: row i must hold TextId i");
static_assert(std::size(TEXT_PAIRS) == static_cast<std::size_t>(TextId::onTopUnavailable) + 1,
              "TEXT_PAIRS: one row for each TextId");

} // namespace

QString LanguageText(TextId id, Language language) {
    const TextPair& pair = TEXT_PAIRS[static_cast<int>(id)];
    return QString::fromUtf8(language == Language::English ? pair.english : pair.italian);
}

QString SlotLabel(Slot slot, Language language) {
    const SlotFacts& facts = FactsOf(slot);
    return QString::fromUtf8(language == Language::English ? facts.labelEnglish
                                                           : facts.labelItalian);
}

QString WindowTitle(const QString& fileName) {
    const QString caption = QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption);
    if (fileName.isEmpty())
        return caption;
    // The caption stays as the application part of the title.
    return QStringLiteral("%1[*] - %2").arg(fileName, caption.trimmed());
}
