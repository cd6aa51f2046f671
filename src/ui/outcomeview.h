// SPDX-License-Identifier: GPL-3.0-or-later
// How the editor words an operation's outcome: a failure as a message box,
// a success as the timed notice, each owned by the window.
#pragma once

#include "codeplug.h"

class QString;
class QWidget;

// Shows a failed outcome as the editor reports it; true when it failed. A
// failure with words of its own (a refusal, "partly written" or "written,
// but not flushed") is worded in `language`; any other shows the standard
// report of its cause.
bool ReportFailure(QWidget* owner, const Outcome& outcome, Language language);
// The words ReportFailure shows for a failed outcome; empty for a success.
QString FailureText(const Outcome& outcome, Language language);
// The words of a failure that carries a refusal, "partly written" or
// "written, but not flushed", in `language`, after the file's name; empty
// for any other.
QString FailureWords(const FileError& error, Language language);
// A modal box with one OK button and the exclamation icon.
void ShowMessage(QWidget* owner, const QString& text);
// The timed confirmation in `language`; returns once it has closed.
void ShowNotice(QWidget* owner, Notice notice, Language language);
