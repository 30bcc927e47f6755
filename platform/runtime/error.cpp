/*
 * Builds and throws the runtime's error values. The Error constructor fills an empty description
 * from a table of standard texts keyed by error number, and an empty source from the program's
 * build title. It then composes the what() text once from the filled fields. raise only reorders
 * its arguments into that constructor and throws. settingExcerpt stands apart: it cuts a setting
 * to a fixed count of code points for quoting in messages.
 */
#include "platform/runtime/error.h"

#include "platform/runtime/appinfo.h"

#include <QHash>

namespace runtime {

namespace {

QString defaultSource()
{
    return QString::fromUtf8(appBuildInfo().title);
}

} // namespace

// The fields are filled from the parameters first, and what_ is composed from them once, so every
// later what() call returns the same text. Example: Error(6) yields "Error 6 (<title>): Overflow",
// with the program's title as source.
Error::Error(int32_t number, QString description, QString source)
    : number_(number)
    , description_(description.isEmpty() ? standardText(number) : std::move(description))
    , source_(source.isEmpty() ? defaultSource() : std::move(source))
{
    what_ = QStringLiteral("Error %1 (%2): %3").arg(number_).arg(source_, description_).toStdString();
}

QString Error::standardText(int32_t number)
{
    // The table is built on the first call and kept for the process. C++ initializes a
    // function-local static exactly once, even when the first calls come from several threads.
    static const QHash<int32_t, QString> texts{
        {err::InvalidCall, QStringLiteral("Invalid procedure call or argument")},
        {err::Overflow, QStringLiteral("Overflow")},
        {err::OutOfMemory, QStringLiteral("Out of memory")},
        {err::SubscriptOutOfRange, QStringLiteral("Subscript out of range")},
        {err::DivisionByZero, QStringLiteral("Division by zero")},
        {err::TypeMismatch, QStringLiteral("Type mismatch")},
        {err::BadFileNameOrNumber, QStringLiteral("Bad file name or number")},
        {err::FileNotFound, QStringLiteral("File not found")},
        {err::FileAlreadyOpen, QStringLiteral("File already open")},
        {err::InputPastEnd, QStringLiteral("Input past end of file")},
        {err::PermissionDenied, QStringLiteral("Permission denied")},
        {err::PathFileAccess, QStringLiteral("Path/File access error")},
        {err::PathNotFound, QStringLiteral("Path not found")},
        {err::InvalidPropertyValue, QStringLiteral("Invalid property value")},
        {err::ObjectRequired, QStringLiteral("Object required")},
        {err::CantCreateObject, QStringLiteral("ActiveX component can't create object")},
        {err::NoAutomationInterface,
         QStringLiteral("Class does not support Automation or does not support expected interface")},
        {err::NotSupported, QStringLiteral("Object doesn't support this property or method")},
        {err::AutomationError, QStringLiteral("Automation error")},
        {err::WrongArgumentCount, QStringLiteral("Wrong number of arguments or invalid property assignment")},
        {err::PortInvalid, QStringLiteral("Invalid port number")},
        {err::PortAlreadyOpen, QStringLiteral("Port already open")},
        {err::PortNotOpen, QStringLiteral("The device is not open")},
        {err::PortMustBeOpen, QStringLiteral("Operation valid only when the port is open")},
    };
    auto it = texts.find(number);
    if (it != texts.end())
        return *it;
    // Numbers without an entry get this generic text, err::ReplyFailed (8999) among them.
    return QStringLiteral("Application-defined or object-defined error");
}

void raise(int32_t number, QString source, QString description)
{
    // raise lists the source before the description, and Error takes them the other way round.
    throw Error(number, std::move(description), std::move(source));
}

QString settingExcerpt(const QString& setting)
{
    // Whole characters are counted, not UTF-16 units: a character beyond
    // the Basic Multilingual Plane is two units, and a cut between them
    // would quote half a character.
    qsizetype units = 0;
    // The test runs before each new character is taken. A text of exactly SettingQuoteLength code
    // points therefore ends the loop with units equal to its size and comes back whole. One of 41
    // is cut after 40 and gets "...".
    for (qsizetype characters = 0; units < setting.size(); ++characters) {
        if (characters == SettingQuoteLength)
            return setting.left(units) + QStringLiteral("...");
        const bool pair = setting.at(units).isHighSurrogate() && units + 1 < setting.size()
                       && setting.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return setting;
}

} // namespace runtime
