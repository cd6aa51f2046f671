// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts.h"

#include "maindialogtemplate.h"

#include <iterator>

namespace {

struct TextPair {
    const char* english; // UTF-8
    const char* italian;
};

// Indexed by TextId.
const TextPair TEXT_PAIRS[] = {
    {"&File", "&File"},
    {"Load Codeplug...", "Carica Codeplug..."},
    {"Save Codeplug", "Salva Codeplug"},
    {"Save Codeplug as...", "Salva Codeplug con Nome..."},
    {"Apply Buttons Settings to Codeplug...", "Applica Impostazioni Pulsanti a Codeplug..."},
    {"Load Buttons Settings...", "Carica Impostazioni Pulsanti..."},
    {"Save Buttons Settings as...", "Salva Impostazioni Pulsanti con Nome..."},
    {"Exit", "Esci"},
    {"&Language", "&Lingua"},
    {"English", "Inglese"},
    {"Italian", "Italiano"},
    {"&?", "&?"},
    {"Info...", "Info..."},
    {"Recent Codeplugs", "Codeplug Recenti"},
    {"&Restore", "&Ripristina"},
    {"&Move", "&Sposta"},
    {"&Size", "Ridi&mensiona"},
    {"Mi&nimize", "Riduci a &icona"},
    {"Ma&ximize", "I&ngrandisci"},
    {"&Close", "&Chiudi"},
    {"On Top", "Primo Piano"},
    {"Apply", "Applica"},
    {" Codeplug", " Codeplug"},
    {"The button choices of %1 have changed.\nSave them to the codeplug?",
     "Le scelte dei pulsanti di %1 sono cambiate.\nSalvarle nel codeplug?"},
    {"The button choices have changed.\nSave them to a button settings file?",
     "Le scelte dei pulsanti sono cambiate.\nSalvarle in un file di impostazioni pulsanti?"},
    {"&Save", "&Salva"},
    {"&Discard", "&Non salvare"},
    {"Cancel", "Annulla"},
    {"%1 has been changed by another program since it was loaded or saved.\nOverwrite it with "
     "the editor's choices, or reload it?",
     "%1 è stato modificato da un altro programma dopo l'ultimo caricamento o salvataggio.\n"
     "Sovrascriverlo con le scelte dell'editor, o ricaricarlo?"},
    {"&Overwrite", "&Sovrascrivi"},
    {"&Reload", "&Ricarica"},
    {"%1 does not look like a codeplug (it lacks the codeplug prefix).\nPatch it anyway?",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug).\nModificarlo comunque?"},
    {"%1 does not look like a codeplug (it lacks the codeplug prefix).\nReplace it anyway?",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug).\nSostituirlo comunque?"},
    {"&Yes", "&Sì"},
    {"&No", "&No"},
    {"%1 does not look like a codeplug (it lacks the codeplug prefix).",
     "%1 non sembra un codeplug (manca il prefisso dei codeplug)."},
    {"Wayland does not let programs move their windows: drag the title bar instead.",
     "Wayland non permette ai programmi di spostare le proprie finestre: trascinare la barra "
     "del titolo."},
    {"Wayland does not let programs keep a window on top of the others.",
     "Wayland non permette ai programmi di tenere una finestra in primo piano."},
};
static_assert(std::size(TEXT_PAIRS) == static_cast<std::size_t>(TextId::onTopUnavailable) + 1);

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
