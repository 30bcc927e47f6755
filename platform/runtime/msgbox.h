#pragma once
// One message-box function for every program. Tests install an answerer so
// that no box ever waits for a person.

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

// The text of the box that reports an error no procedure handled:
// "Run-time error '<number>':", an empty line and the description.
QString unhandledErrorText(const Error& error);

} // namespace runtime
