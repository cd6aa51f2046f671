/*
 * Keeps each program text as an English and Italian pair in one table indexed by TextId, and
 * LanguageText picks one side of the pair by language and decodes it from UTF-8. BUTTON_LABELS
 * ties the four slot label controls to their texts.
 */
#include "languagetexts.h"

#include "maindialog.h"

#include <iterator>

namespace {

// Indexed by TextId.
const TEXT_PAIR TEXT_PAIRS[] = {
    {" Top Button (short press)", " Pulsante Alto (pressione breve)"},
    {" Bottom Button (short press)", " Pulsante Basso (pressione breve)"},
    {" Top Button (long press)", " Pulsante Alto (pressione lunga)"},
    {" Bottom Button (long press)", " Pulsante Basso (pressione lunga)"},
    {"On Top", "Primo Piano"},
    {"Apply", "Applica"},
    {"The button choices of %1 have changed.\nSave them to the codeplug?",
     "Le scelte dei pulsanti di %1 sono cambiate.\nSalvarle nel codeplug?"},
    {"&Save", "&Salva"},
    {"&Discard", "&Non salvare"},
    {"Cancel", "Annulla"},
    {"Recent Codeplugs", "Codeplug Recenti"},
};
// The table and the enum must grow together: recentMenu is the last TextId, so an entry added to
// one but not the other stops the build.
static_assert(std::size(TEXT_PAIRS) == static_cast<std::size_t>(TextId::recentMenu) + 1);

} // namespace

const LABEL_TEXT BUTTON_LABELS[4] = {
    {IDC_LABEL_TOP_SHORT, TextId::labelTopShort},
    {IDC_LABEL_BOTTOM_SHORT, TextId::labelBottomShort},
    {IDC_LABEL_TOP_LONG, TextId::labelTopLong},
    {IDC_LABEL_BOTTOM_LONG, TextId::labelBottomLong},
};

QString LanguageText(TextId id, Language language) {
    const TEXT_PAIR& pair = TEXT_PAIRS[static_cast<int>(id)];
    return QString::fromUtf8(language == Language::English ? pair.pszEnglish : pair.pszItalian);
}

bool IsItalianMaximizeText(QString text) {
    // Removing every '&' first lets "I&ngrandisci" match, wherever the mnemonic sits.
    text.remove(QLatin1Char('&'));
    return text.compare(QLatin1String("ingrandisci"), Qt::CaseInsensitive) == 0;
}
