#pragma once
// The window platform of a program with windows, chosen before its
// application object is made.

#include <QByteArray>
#include <QString>

namespace runtime {

// The variables that decide where a program's windows go. An empty value
// counts as unset, as it does for Qt.
struct DisplayEnvironment {
    QByteArray platform;       // QT_QPA_PLATFORM
    QByteArray display;        // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
    static DisplayEnvironment current();
};

struct WindowPlatformChoice {
    // What QT_QPA_PLATFORM holds while the application object is made;
    // empty: the variable is left as it is.
    QByteArray platforms;
    // The display variables tried, as a note names them: DISPLAY ":0".
    // Empty when there is no display to try.
    QString displays;
};

// A platform the user named stands. Without a display (DISPLAY and
// WAYLAND_DISPLAY unset) a program would fail in its start-up for want of a
// screen: it takes the offscreen platform, so its windows are made and its
// boxes are answered at once (see msgbox.h). With a display, its own
// platforms come first, in Qt's order (Wayland before X), and offscreen
// last: a display that does not answer (a variable left from a closed
// session) must not end the program, which then runs as without one.
WindowPlatformChoice windowPlatformFor(const DisplayEnvironment& environment);

// Before the application object: puts the choice for this process's
// environment into QT_QPA_PLATFORM.
void chooseWindowPlatform();

// Once the application object exists: puts QT_QPA_PLATFORM back as the
// program found it, so that nothing started from it inherits the choice,
// and gives, once, the note that the program runs without a display
// because its display cannot be reached. Empty when the display answered,
// when the user named the platform, when there was no display at all, and
// after the first call.
QString takeDisplayNote();

} // namespace runtime
