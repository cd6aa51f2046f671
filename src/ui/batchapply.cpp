// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchapply.h"

#include "filenames.h"
#include "outcomeview.h"
#include "prompts.h"
#include "texts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Flushed a chunk at a time, as quorvel-cli flushes: one flush of a file
// system costs about the same for one file as for a thousand, and the chunk
// bounds what waits unflushed.
constexpr std::size_t FLUSH_EVERY = 1024;
// The summary's own text names at most this many files (the problems); its
// details list them all. The question names at most ASKED_NAMES.
constexpr qsizetype SHOWN_LINES = 15;
constexpr qsizetype ASKED_NAMES = 10;
// The progress dialog shows once the batch has run half a second (or sooner
// when Qt expects it to last longer); it is made after the first 50 ms.
constexpr qint64 PROGRESS_AFTER_MS = 500;
constexpr qint64 PROGRESS_LATER_MS = 50;

enum class State { notReached, modified, unchanged, refused, failed, notCodeplug };

struct Entry {
    QString name;                    // as the chooser showed it
    std::optional<std::string> path; // the file it stands for, by its bytes
    State state = State::notReached;
    QString reason; // refused or failed: the words one apply would show
};

// A refusal is the file not being one to patch, or the file access not
// letting it be written safely; anything else is a failure.
bool IsRefusal(const Outcome& outcome) {
    return outcome.failure == Failure::notValid ||
           (outcome.failure == Failure::open && outcome.error.notRegular) ||
           outcome.error.refusal != FileRefusal::none;
}

class Batch {
public:
    Batch(QWidget* owner, const ButtonChoices& choices, Language language,
          std::vector<Entry>& entries)
        : m_owner(owner), m_choices(choices), m_language(language), m_entries(entries) {}

    // Patches the entries at `indices` in order; false when the user
    // cancelled, leaving those not begun as they were.
    bool Run(const std::vector<std::size_t>& indices, Patch patch) {
        const int total = int(indices.size());
        // The dialog is made only once the batch has run a moment: most
        // batches end before, and its widgets (style, fonts) cost more than
        // a hundred files. It still shows half a second after the start.
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QProgressDialog> progress;
        const QString label = LanguageText(TextId::batchProgress, m_language);
        for (int k = 0; k < total; ++k) {
            Entry& entry = m_entries[indices[std::size_t(k)]];
            if (!progress && clock.elapsed() >= PROGRESS_LATER_MS)
                progress = MakeProgress(total, int(PROGRESS_AFTER_MS - clock.elapsed()));
            // Once shown, this lets the window repaint and Cancel be
            // clicked; a click is seen before the next file.
            if (progress)
                progress->setValue(k);
            if (Prompts::Cancelled(progress.get(), k))
                return false;
            if (progress && progress->isVisible())
                progress->setLabelText(label.arg(k + 1).arg(total).arg(entry.name));
            Apply(indices[std::size_t(k)], entry, patch);
        }
        if (progress)
            progress->setValue(total);
        return true;
    }

    // Makes every write so far durable; a file whose write could not be
    // flushed is reported failed, as quorvel-cli reports it.
    void Flush() {
        const FileError error = m_group.Commit();
        if (error) {
            const QString words = LanguageText(TextId::writtenNotFlushed, m_language)
                                      .arg(QString::fromStdString(error.SystemText()));
            for (std::size_t i : m_pending) {
                m_entries[i].state = State::failed;
                m_entries[i].reason = words;
            }
        }
        m_pending.clear();
    }

private:
    std::unique_ptr<QProgressDialog> MakeProgress(int total, int showAfterMs) {
        auto progress = std::make_unique<QProgressDialog>(
            QString(), LanguageText(TextId::cancelAnswer, m_language), 0, total, m_owner);
        progress->setWindowTitle(QCoreApplication::applicationName());
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(std::max(showAfterMs, 0));
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        // Its clock starts here.
        progress->setValue(0);
        return progress;
    }

    void Apply(std::size_t index, Entry& entry, Patch patch) {
        if (!entry.path) {
            entry.state = State::refused;
            entry.reason = LanguageText(TextId::ambiguousName, m_language).arg(entry.name);
            return;
        }
        const Outcome outcome = ApplyButtonsToCodeplug(m_choices, *entry.path, &m_group, patch);
        if (outcome.Ok()) {
            entry.state = outcome.changed ? State::modified : State::unchanged;
            if (outcome.changed) {
                m_pending.push_back(index);
                if (m_pending.size() >= FLUSH_EVERY)
                    Flush();
            }
        } else if (outcome.failure == Failure::notValid && !outcome.looksLikeCodeplug) {
            entry.state = State::notCodeplug;
        } else {
            entry.state = IsRefusal(outcome) ? State::refused : State::failed;
            entry.reason = FailureText(outcome, m_language);
        }
    }

    QWidget* m_owner;
    const ButtonChoices& m_choices;
    Language m_language;
    std::vector<Entry>& m_entries;
    CSyncGroup m_group;
    std::vector<std::size_t> m_pending; // written, not yet flushed
};

// Yes or No about the files without the codeplug prefix, No taking Enter
// as it does for one file.
bool AskPatchNotCodeplugs(QWidget* owner, const std::vector<Entry>& entries,
                          const std::vector<std::size_t>& indices, Language language) {
    QStringList names;
    for (std::size_t i : indices) {
        if (names.size() == ASKED_NAMES) {
            names.append(LanguageText(TextId::batchMore, language)
                             .arg(qsizetype(indices.size()) - ASKED_NAMES));
            break;
        }
        names.append(entries[i].name);
    }
    const QString question =
        indices.size() == 1
            ? LanguageText(TextId::batchNotCodeplugQuestionOne, language).arg(names.first())
            : LanguageText(TextId::batchNotCodeplugQuestion, language)
                  .arg(indices.size())
                  .arg(names.join(QLatin1Char('\n')));
    const QStringList answers = {LanguageText(TextId::yesAnswer, language),
                                 LanguageText(TextId::noAnswer, language)};
    return Prompts::Ask(owner, question, answers, 1) == 0;
}

QString Line(const Entry& entry) {
    return entry.reason.isEmpty() ? entry.name : entry.name + QStringLiteral(": ") + entry.reason;
}

} // namespace

BatchCounts ApplyToCodeplugs(QWidget* owner, const ButtonChoices& choices,
                             const QStringList& chosen, Language language) {
    std::vector<Entry> entries;
    entries.reserve(std::size_t(chosen.size()));
    std::vector<std::size_t> all;
    all.reserve(std::size_t(chosen.size()));
    for (const QString& name : chosen) {
        all.push_back(entries.size());
        entries.push_back({QFileInfo(name).fileName(), ChosenPath(name), State::notReached, {}});
    }

    Batch batch(owner, choices, language, entries);
    bool cancelled = !batch.Run(all, Patch::codeplugsOnly);
    // Flushed before anything is asked or told.
    batch.Flush();
    std::vector<std::size_t> notCodeplugs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].state == State::notCodeplug)
            notCodeplugs.push_back(i);
    }
    if (!cancelled && !notCodeplugs.empty() &&
        AskPatchNotCodeplugs(owner, entries, notCodeplugs, language)) {
        for (std::size_t i : notCodeplugs)
            entries[i].state = State::notReached;
        cancelled = !batch.Run(notCodeplugs, Patch::anyFile);
        batch.Flush();
    }

    BatchCounts counts;
    const QString skipped = LanguageText(TextId::batchNotCodeplugSkipped, language);
    for (Entry& entry : entries) {
        if (entry.state == State::notCodeplug) {
            entry.state = State::refused;
            entry.reason = skipped;
        }
        switch (entry.state) {
        case State::modified:
            ++counts.modified;
            break;
        case State::unchanged:
            ++counts.unchanged;
            break;
        case State::refused:
        case State::notCodeplug:
            ++counts.refused;
            break;
        case State::failed:
            ++counts.failed;
            break;
        case State::notReached:
            ++counts.notReached;
            break;
        }
    }

    // The counts, then the files that were not patched with the reason for
    // each; the details list every file under what became of it.
    QStringList text = {LanguageText(TextId::batchCounts, language)
                            .arg(entries.size())
                            .arg(counts.modified)
                            .arg(counts.unchanged)
                            .arg(counts.refused)
                            .arg(counts.failed)};
    if (counts.notReached == 1)
        text.append(LanguageText(TextId::batchNotReachedOne, language));
    else if (counts.notReached)
        text.append(LanguageText(TextId::batchNotReachedCount, language).arg(counts.notReached));
    QStringList details;
    qsizetype shown = 0;
    qsizetype hidden = 0;
    const auto section = [&](State state, TextId heading, bool inText) {
        bool first = true;
        for (const Entry& entry : entries) {
            if (entry.state != state)
                continue;
            if (first) {
                if (!details.isEmpty())
                    details.append(QString());
                details.append(LanguageText(heading, language));
                if (inText && shown < SHOWN_LINES)
                    text.append(LanguageText(heading, language));
                first = false;
            }
            details.append(Line(entry));
            if (!inText)
                continue;
            if (shown < SHOWN_LINES) {
                text.append(Line(entry));
                ++shown;
            } else {
                ++hidden;
            }
        }
    };
    section(State::refused, TextId::batchRefused, true);
    section(State::failed, TextId::batchFailed, true);
    section(State::modified, TextId::batchModified, false);
    section(State::unchanged, TextId::batchUnchanged, false);
    section(State::notReached, TextId::batchNotReached, false);
    if (hidden)
        text.append(LanguageText(TextId::batchMore, language).arg(hidden));

    const bool allPatched = counts.modified + counts.unchanged == entries.size();
    Prompts::Summary(owner, allPatched ? QMessageBox::Information : QMessageBox::Warning,
                     text.join(QLatin1Char('\n')), details.join(QLatin1Char('\n')));
    if (allPatched)
        ShowNotice(owner, Notice::CodeplugModified, language);
    return counts;
}
