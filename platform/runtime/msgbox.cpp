#include "platform/runtime/msgbox.h"

#include "platform/runtime/appinfo.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace runtime {

namespace {

MessageBoxAnswerer& answerer()
{
    static MessageBoxAnswerer a;
    return a;
}

} // namespace

int messageBox(const QString& text, int buttons, const QString& title)
{
    if (answerer())
        return answerer()(text, buttons, title);
    const QString caption = title.isEmpty() ? appInfo().title : title;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return buttons == vbYesNo ? vbYes : vbOK;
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

} // namespace runtime
