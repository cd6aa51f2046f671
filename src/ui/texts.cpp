// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts.h"

#include "maindialogtemplate.h"

#include <iterator>

namespace {

// One row of the text table. Both columns are UTF-8 literals: LanguageText decodes either one with
// QString::fromUtf8, so the accented Italian texts keep their letters. The literals have static
// storage, so the pointers stay valid for the whole run.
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
    {TextId::reasonNameChanged,
     "another program replaced the file while it was in use; not written",
     "un altro programma ha sostituito il file mentre era in uso; non scritto"},
    {TextId::reasonTornInPlace,
     "cannot be replaced by a new file (it has other names, an owner, access rules or "
     "attributes a new file cannot be given, or its folder refuses new files), and it is %1 "
     "bytes long instead of %2, so rewriting it where it is could leave it torn; not written",
     "non può essere sostituito da un file nuovo (ha altri nomi, un proprietario, regole di "
     "accesso o attributi che un file nuovo non può ricevere, oppure la sua cartella non "
     "accetta file nuovi), ed è lungo %1 byte invece di %2, quindi riscriverlo dov'è potrebbe "
     "lasciarlo a metà; non scritto"},
    {TextId::reasonChanged, "was changed by another program; not written",
     "è stato modificato da un altro programma; non scritto"},
    {TextId::reasonNotCodeplug, "does not look like a codeplug; not replaced",
     "non sembra un codeplug; non sostituito"},
    {TextId::reasonAppeared, "appeared while the editor was saving; not replaced",
     "è comparso mentre l'editor salvava; non sostituito"},
    {TextId::reasonUnreadable,
     "could not be read to compare it with what the editor expects there (%1); not written",
     "non è stato possibile leggerlo per confrontarlo con ciò che l'editor si aspetta (%1); "
     "non scritto"},
    {TextId::writtenNotFlushed, "written, but not flushed to disk: %1",
     "scritto, ma non trasferito sul disco: %1"},
    {TextId::settingsNotUsable,
     "The settings file %1 is not a regular file, or is a link to something that is not a "
     "settings file.\nIt was left alone: the editor starts with its default settings and "
     "does not remember them this time.",
     "Il file delle impostazioni %1 non è un file regolare, o è un collegamento a qualcosa che "
     "non è un file di impostazioni.\nÈ stato lasciato com'è: l'editor parte con le "
     "impostazioni predefinite e questa volta non le ricorda."},
    {TextId::settingsTooLarge,
     "The settings file %1 is larger than %2 bytes, far more than the editor's settings "
     "take.\nIt was left alone: the editor starts with its default settings and does not "
     "remember them this time.",
     "Il file delle impostazioni %1 è più grande di %2 byte, molto più di quanto occupino le "
     "impostazioni dell'editor.\nÈ stato lasciato com'è: l'editor parte con le impostazioni "
     "predefinite e questa volta non le ricorda."},
    {TextId::settingsNotSaved,
     "The settings cannot be saved: %1 cannot be written by this user (it is read-only, or "
     "it is a link where the editor keeps a lock file of its own).\nChanges to the settings "
     "are not remembered this time.",
     "Le impostazioni non possono essere salvate: %1 non è scrivibile da questo utente (è in "
     "sola lettura, oppure è un collegamento dove l'editor tiene un proprio file di "
     "blocco).\nQuesta volta le modifiche alle impostazioni non vengono ricordate."},
    {TextId::reasonSizeLimit,
     "the file-size limit of this process (ulimit -f) is %1 bytes, below the %2 bytes to "
     "write; not written",
     "il limite di dimensione dei file di questo processo (ulimit -f) è di %1 byte, sotto i %2 "
     "byte da scrivere; non scritto"},
    {TextId::partlyWritten,
     "partly written, the file now holds part of the new content and part of the old: %1",
     "scritto in parte, il file ora contiene in parte il contenuto nuovo e in parte il vecchio: "
     "%1"},
    {TextId::ambiguousName,
     "%1 stands for more than one file: their names differ only in bytes shown as �.\n"
     "Drop the file on the window, or type its name with \\xHH for each such byte.",
     "%1 indica più di un file: i loro nomi differiscono solo per byte mostrati come "
     "�.\nTrascina il file sulla finestra, o scrivi il nome con \\xHH per ciascuno di "
     "quei byte."},
    {TextId::reasonSparseInPlace,
     "cannot be replaced by a new file (it has other names, an owner, access rules or "
     "attributes a new file cannot be given, or its folder refuses new files), and it is "
     "sparse, so rewriting it where it is could run out of disk space half-way; not written",
     "non può essere sostituito da un file nuovo (ha altri nomi, un proprietario, regole di "
     "accesso o attributi che un file nuovo non può ricevere, oppure la sua cartella non "
     "accetta file nuovi), ed è un file sparso, quindi riscriverlo dov'è potrebbe esaurire lo "
     "spazio su disco a metà; non scritto"},
    {TextId::reasonCompressedInPlace,
     "cannot be replaced by a new file (it has other names, an owner, access rules or "
     "attributes a new file cannot be given, or its folder refuses new files), and it is "
     "compressed, so rewriting it where it is could run out of disk space half-way; not "
     "written",
     "non può essere sostituito da un file nuovo (ha altri nomi, un proprietario, regole di "
     "accesso o attributi che un file nuovo non può ricevere, oppure la sua cartella non "
     "accetta file nuovi), ed è compresso, quindi riscriverlo dov'è potrebbe esaurire lo "
     "spazio su disco a metà; non scritto"},
    {TextId::reasonReplacedWhileSaving,
     "another program put a file at this name while the editor was saving; that file was put "
     "back and nothing was written",
     "un altro programma ha messo un file con questo nome mentre l'editor salvava; quel file è "
     "stato rimesso al suo posto e non è stato scritto nulla"},
    {TextId::reasonWrittenWhileSaving,
     "another program wrote into the file while the editor was saving; the file was put back "
     "as it is and nothing was written",
     "un altro programma ha scritto nel file mentre l'editor salvava; il file è stato rimesso "
     "com'è e non è stato scritto nulla"},
    {TextId::reasonMovedWhilePatching,
     "another program renamed or replaced the file while it was being patched; the file now "
     "at this name was not patched",
     "un altro programma ha rinominato o sostituito il file mentre veniva modificato; il file "
     "che ora ha questo nome non è stato modificato"},
    {TextId::reasonSourceItself, "is the codeplug being exported; not replaced",
     "è il codeplug che si sta esportando; non sostituito"},
    {TextId::reasonNotButtonSettings, "exists and is not a button settings file; not replaced",
     "esiste e non è un file di impostazioni dei pulsanti; non sostituito"},
    {TextId::batchProgress, "Applying the buttons settings: file %1 of %2\n%3",
     "Applicazione delle impostazioni pulsanti: file %1 di %2\n%3"},
    {TextId::batchNotCodeplugQuestion,
     "%1 of the chosen files do not look like codeplugs (they lack the codeplug prefix):\n%2\n"
     "Patch them too?",
     "%1 dei file scelti non sembrano codeplug (manca il prefisso dei codeplug):\n%2\n"
     "Modificarli comunque?"},
    {TextId::batchNotCodeplugQuestionOne,
     "One of the chosen files does not look like a codeplug (it lacks the codeplug prefix):\n%1\n"
     "Patch it too?",
     "Uno dei file scelti non sembra un codeplug (manca il prefisso dei codeplug):\n%1\n"
     "Modificarlo comunque?"},
    {TextId::batchNotCodeplugSkipped, "does not look like a codeplug; not patched",
     "non sembra un codeplug; non modificato"},
    {TextId::batchCounts, "%1 files: %2 modified, %3 unchanged, %4 refused, %5 failed.",
     "%1 file: %2 modificati, %3 invariati, %4 rifiutati, %5 non riusciti."},
    {TextId::batchNotReachedCount, "Cancelled: %1 files were not reached, and are as they were.",
     "Annullato: %1 file non sono stati raggiunti, e sono rimasti come erano."},
    {TextId::batchNotReachedOne, "Cancelled: 1 file was not reached, and is as it was.",
     "Annullato: 1 file non è stato raggiunto, ed è rimasto com'era."},
    {TextId::batchModified, "Modified:", "Modificati:"},
    {TextId::batchUnchanged, "Unchanged (they already held these settings):",
     "Invariati (avevano già queste impostazioni):"},
    {TextId::batchRefused, "Refused:", "Rifiutati:"},
    {TextId::batchFailed, "Failed:", "Non riusciti:"},
    {TextId::batchNotReached, "Not reached:", "Non raggiunti:"},
    {TextId::batchMore, "and %1 more, listed in the details", "e altri %1, elencati nei dettagli"},
    {TextId::unlistedNames,
     "Not listed above, as their names are not UTF-8: %1. Type one as shown here, "
     "\\xHH standing for a byte.",
     "Non elencati sopra, perché i loro nomi non sono UTF-8: %1. Scrivine uno come è mostrato "
     "qui, dove \\xHH sta per un byte."},
    {TextId::fontShrunkToFit,
     "The window's text is shown at %1 points, smaller than the system's %2, so that the "
     "window fits on the screen.",
     "Il testo della finestra è mostrato a %1 punti, meno dei %2 del sistema, perché la "
     "finestra stia nello schermo."},
};

// True when row i holds TextId i, so a row missing, added twice or out of
// place stops the build.
constexpr bool RowsKeyedById() {
    // Each row is checked against its own index. A row left out shifts every later row down by one
    // and fails at the first shifted row, and so does a row written twice or two rows swapped.
    for (std::size_t i = 0; i < std::size(TEXT_PAIRS); ++i) {
        // The enum has no explicit values, so each TextId's integer is its position in the enum:
        // menuFile is 0, exit is 7.
        if (static_cast<std::size_t>(TEXT_PAIRS[i].id) != i)
            return false;
    }
    // Reached only when no row disagreed. An empty table would also pass this loop, which is why
    // the count is asserted separately.
    return true;
}
// Both checks run at compile time. Together they mean ids 0 to fontShrunkToFit each have exactly
// one row, at their own index. That is what lets LanguageText index the array with no search.
static_assert(RowsKeyedById(), "TEXT_PAIRS: row i must hold TextId i");
// fontShrunkToFit is the last enumerator, so its value plus one is the number of ids the table
// must hold.
static_assert(std::size(TEXT_PAIRS) == static_cast<std::size_t>(TextId::fontShrunkToFit) + 1,
              "TEXT_PAIRS: one row for each TextId");

} // namespace

// Returns a new QString on every call, decoded from the table. Callers that fill in "%1", "%2"
// with arg() do so on this copy, and the table itself never changes.
QString LanguageText(TextId id, Language language) {
    // The id's integer is used directly as the row index, which the static_asserts above make
    // match the row's own id. For example, TextId::exit reads row 7, whose English text is "Exit".
    const TextPair& pair = TEXT_PAIRS[static_cast<int>(id)];
    // Only Language::English picks the English column; every other value gets the Italian one. The
    // mnemonic '&' marks are returned as they stand; callers that need a plain name remove them.
    return QString::fromUtf8(language == Language::English ? pair.english : pair.italian);
}

// The same two-way choice as LanguageText: English maps to English (United States), and any other
// value to Italian (Italy). The texts and the locale reported for them therefore always agree.
QLocale LanguageLocale(Language language) {
    return language == Language::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(QLocale::Italian, QLocale::Italy);
}

// The label is not taken from the text table but from the slot table's facts for `slot`. It is
// chosen by language in the same way: English, or Italian for anything else.
QString SlotLabel(Slot slot, Language language) {
    const SlotFacts& facts = FactsOf(slot);
    // Both label columns are decoded as UTF-8, like the text table's columns.
    return QString::fromUtf8(language == Language::English ? facts.labelEnglish
                                                           : facts.labelItalian);
}

QString WindowTitle(const QString& fileName) {
    // The caption comes from the main dialog template, decoded from UTF-8. With no file open, it
    // is returned untouched, blanks included.
    const QString caption = QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption);
    // Only a non-empty name adds the "[*]" mark. The window and TitleBar::ShownTitle replace it
    // with '*' while the window is marked modified, and drop it otherwise. For example, a.dat
    // gives "a.dat[*] - " followed by the trimmed caption, shown as "a.dat* - …" with unsaved
    // changes.
    if (fileName.isEmpty())
        return caption;
    // The caption stays as the application part of the title.
    return QStringLiteral("%1[*] - %2").arg(fileName, caption.trimmed());
}
