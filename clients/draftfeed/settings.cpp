#include "clients/draftfeed/settings.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/textfile.h"

#include <QFile>
#include <QLocale>

namespace draftfeed {

namespace {

constexpr int FirstFactorLine = 15;

const QString& line(const QStringList& lines, int number)
{
    if (number > lines.size())
        runtime::raise(runtime::err::InputPastEnd);
    return lines[number - 1];
}

double factorOf(const QString& item)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(item.trimmed(), &ok);
    if (!ok)
        runtime::raise(runtime::err::TypeMismatch);
    return value;
}

} // namespace

Settings parseSettings(const QStringList& lines)
{
    Settings s;
    s.baudRate = line(lines, 2);
    s.commPort = runtime::textToInt16(line(lines, 4));
    s.dataBits = line(lines, 6);
    s.stopBits = line(lines, 8);
    s.parity = line(lines, 10);
    s.interval = runtime::textToInt32(line(lines, 12));
    // A send timer of 0 ms never ticks ("Running..." with nothing sent); one
    // of more than a day forwards nothing a DPS could use.
    if (s.interval < 1 || s.interval > MaxInterval)
        runtime::raise(runtime::err::InvalidPropertyValue, {},
                       QStringLiteral("Send interval %1 ms is outside 1 ms to 24 hours").arg(s.interval));
    line(lines, 14);

    // One record of six items: a comma or a line end ends an item, and a
    // line with nothing on it holds none.
    std::size_t taken = 0;
    for (int n = FirstFactorLine; n <= lines.size() && taken < ReadingCount; ++n) {
        if (lines[n - 1].trimmed().isEmpty())
            continue;
        for (const QString& item : lines[n - 1].split(QLatin1Char(','))) {
            if (taken == ReadingCount)
                break;
            s.factors[taken++] = factorOf(item);
        }
    }
    if (taken < ReadingCount)
        runtime::raise(runtime::err::InputPastEnd);
    return s;
}

Settings ReadSettings()
{
    QFile file(runtime::appInfo().path + QStringLiteral("/settings.ini"));
    if (!file.open(QIODevice::ReadOnly))
        runtime::raise(runtime::err::FileNotFound);
    return parseSettings(runtime::readTextLines(file));
}

QString portSettingsText(const Settings& s)
{
    return s.baudRate + QLatin1Char(',') + s.parity + QLatin1Char(',') + s.dataBits + QLatin1Char(',') + s.stopBits;
}

} // namespace draftfeed
