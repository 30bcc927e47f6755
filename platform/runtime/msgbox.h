#pragma once
// One message-box function for every program. Tests install an answerer so
// that no box ever waits for a person.
//
// A box that nobody can see (no window platform, or the offscreen or
// minimal one) would wait for ever: it is answered at once with its default
// button (OK, or Yes), and its text goes to the box sink: standard error,
// unless the program points the sink at its log. The program then goes on
// as after that click.

#include <QString>
#include <functional>

#include "platform/runtime/error.h"

namespace runtime {

enum MsgBoxButtons { vbOKOnly = 0, vbOKCancel = 1, vbYesNo = 4 };
enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

int messageBox(const QString& text, int buttons = vbOKOnly, const QString& title = {});

// Replaces the dialog; the answerer gets text, buttons and title and returns
// the answer. An empty function restores the dialog.
using MessageBoxAnswerer = std::function<int(const QString&, int, const QString&)>;
void setMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Takes what a box without a display said: one message with the caption,
// the answer given and the box's text (whose lines stay separated by "\n").
// Returns false when it could not keep it; standard error gets it then. An
// empty function restores standard error.
using MessageBoxSink = std::function<bool(const QString& message)>;
void setMessageBoxSink(MessageBoxSink sink);

// The text of the box that reports an error no procedure handled:
// "Run-time error '<number>':", an empty line and the description.
QString unhandledErrorText(const Error& error);

} // namespace runtime
