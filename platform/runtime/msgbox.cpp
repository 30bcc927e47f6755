/*
 * Answers message boxes in one of three ways, tried in order. An installed answerer decides alone.
 * In a process where no box can be seen, the default button is returned and the box is reported
 * through the sink or standard error. Otherwise a modal QMessageBox runs and its button maps back
 * to the vb result codes. The answerer and sink are process-wide and empty until set.
 */
#include "platform/runtime/msgbox.h"

#include "platform/runtime/appinfo.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace runtime {

namespace {

// An empty std::function tests false, which is how the callers see that nothing is installed.
MessageBoxAnswerer& answerer()
{
    static MessageBoxAnswerer a;
    return a;
}

MessageBoxSink& sink()
{
    static MessageBoxSink s;
    return s;
}

// No person can see a box: no widgets at all (a program without windows),
// or a window platform that draws to no screen.
bool noDisplay()
{
    // qobject_cast on a null instance yields null, so a process without any application object
    // also counts as having no display.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal"));
}

// The box's first button, the one a person answers with Enter.
int defaultAnswer(int buttons)
{
    // vbOKCancel thus answers OK (1), never Cancel.
    return buttons == vbYesNo ? vbYes : vbOK;
}

void sayWithoutDisplay(const QString& caption, const QString& text, int answer)
{
    const QString message = QStringLiteral("Message box \"%1\", answered %2 (no display): %3")
                                .arg(caption, answer == vbYes ? QStringLiteral("Yes") : QStringLiteral("OK"), text);
    if (sink() && sink()(message))
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int messageBox(const QString& text, int buttons, const QString& title)
{
    // This is checked before the display, so with an answerer no dialog is built even when a
    // screen exists.
    if (answerer())
        return answerer()(text, buttons, title);
    const QString caption = title.isEmpty() ? appInfo().title : title;
    if (noDisplay()) {
        const int answer = defaultAnswer(buttons);
        sayWithoutDisplay(caption, text, answer);
        return answer;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text);
    switch (buttons) {
    case vbOKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case vbYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return vbCancel;
    case QMessageBox::Yes:
        return vbYes;
    case QMessageBox::No:
        return vbNo;
    default:
        return vbOK;
    }
}

QString unhandledErrorText(const Error& error)
{
    return QStringLiteral("Run-time error '%1':\n\n%2").arg(error.number()).arg(error.description());
}

void setMessageBoxAnswerer(MessageBoxAnswerer a)
{
    answerer() = std::move(a);
}

void setMessageBoxSink(MessageBoxSink s)
{
    sink() = std::move(s);
}

} // namespace runtime
