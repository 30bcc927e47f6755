#include "platform/runtime/display.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <utility>

namespace runtime {

namespace {

const char PlatformVariable[] = "QT_QPA_PLATFORM";

// What chooseWindowPlatform set, until takeDisplayNote has put it back.
struct PendingChoice {
    bool pending = false;
    bool wasSet = false; // QT_QPA_PLATFORM was set, if empty
    QByteArray before;
    QString displays;
};

PendingChoice& pendingChoice()
{
    static PendingChoice p;
    return p;
}

QString named(const char* variable, const QByteArray& value)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(variable), QString::fromLocal8Bit(value));
}

} // namespace

DisplayEnvironment DisplayEnvironment::current()
{
    return {qgetenv(PlatformVariable), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
}

WindowPlatformChoice windowPlatformFor(const DisplayEnvironment& environment)
{
    if (!environment.platform.isEmpty())
        return {};
    QByteArrayList platforms;
    QStringList displays;
    // Qt's own order: Wayland first when WAYLAND_DISPLAY is set or the
    // session is a Wayland one (where DISPLAY names its X server for older
    // programs), then X.
    if (!environment.waylandDisplay.isEmpty() || (!environment.display.isEmpty() && environment.sessionType == "wayland"))
        platforms << "wayland";
    if (!environment.waylandDisplay.isEmpty())
        displays << named("WAYLAND_DISPLAY", environment.waylandDisplay);
    if (!environment.display.isEmpty()) {
        platforms << "xcb";
        displays << named("DISPLAY", environment.display);
    }
    platforms << "offscreen";
    return {platforms.join(';'), displays.join(QStringLiteral(" and "))};
}

void chooseWindowPlatform()
{
    const WindowPlatformChoice choice = windowPlatformFor(DisplayEnvironment::current());
    PendingChoice& p = pendingChoice();
    p = {};
    if (choice.platforms.isEmpty())
        return;
    p = {true, qEnvironmentVariableIsSet(PlatformVariable), qgetenv(PlatformVariable), choice.displays};
    qputenv(PlatformVariable, choice.platforms);
}

QString takeDisplayNote()
{
    PendingChoice& p = pendingChoice();
    if (!p.pending)
        return {};
    const PendingChoice taken = std::exchange(p, {});
    if (taken.wasSet)
        qputenv(PlatformVariable, taken.before);
    else
        qunsetenv(PlatformVariable);
    // Read as a property: this library does without Qt GUI, and a program
    // without windows has none.
    const QCoreApplication* app = QCoreApplication::instance();
    const QString platform = app ? app->property("platformName").toString() : QString();
    if (taken.displays.isEmpty() || platform != QLatin1String("offscreen"))
        return {};
    return QStringLiteral("Runs without a display: %1 cannot be reached (windows are offscreen, message boxes "
                          "answered at once)")
        .arg(taken.displays);
}

} // namespace runtime
