#pragma once
// The window platform of a program with windows, chosen before its
// application object is made.

namespace runtime {

// Started without a display (DISPLAY and WAYLAND_DISPLAY unset) and with no
// window platform named in QT_QPA_PLATFORM, a program would fail in its
// start-up for want of a screen: it takes the offscreen platform, so its
// windows are made and its boxes are answered at once (see msgbox.h). On a
// desktop, or with a platform named, nothing changes.
void chooseWindowPlatform();

} // namespace runtime
