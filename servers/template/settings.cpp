#include "servers/template/onlineserver.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/textfile.h"

#include <QFile>
#include <QStringList>

namespace servers {

void OnlineServer::ReadOnlineIni(const QString& fileName, int valueCount)
{
    core.state.Section = QStringLiteral("ReadOnlineIni");
    int16_t counter = 0;
    const QString folder = runtime::appInfo().path;
    settings.timeoutMissing = false;
    settings.fileUnread = false;

    QFile file(core::Core::AddBackslash(folder) + fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        settings.fileUnread = true;
        runtime::raise(file.exists() ? runtime::err::PathFileAccess : runtime::err::FileNotFound);
    }

    // The file has no keys: a value is known by its position among the lines
    // that are not comments. Each value is stored as soon as it is read, so a
    // bad line leaves the values before it in place.
    for (const QString& line : runtime::readTextLines(file)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        counter = runtime::checkedInt16(static_cast<long long>(counter) + 1);
        if (counter > valueCount)
            continue;
        switch (counter) {
        case 1: settings.BaudRate = line; break;
        case 2: settings.ComPort = line; break;
        case 3: settings.DataBits = line; break;
        case 4: settings.StopBits = line; break;
        case 5: settings.Parity = line; break;
        case 6: settings.TimeoutInterval = runtime::textToInt32(line); break;
        case 7: settings.TriggerInterval = runtime::textToInt16(line); break;
        case 8: core.state.DebugLevel = runtime::textToInt16(line); break;
        case 9: settings.ShowDebugScreen = runtime::textToBool(line); break;
        case 10: settings.NoChecksumCheck = runtime::textToBool(line); break;
        case 11: settings.SleepTime = runtime::textToInt32(line); break;
        case 12: settings.Reserved12 = runtime::textToBool(line); break;
        case 13: settings.Reserved13 = runtime::textToBool(line); break;
        case 14: settings.StepMode = runtime::textToBool(line); break;
        case 15: core.state.IgnoreGainAndOffset = runtime::textToBool(line); break;
        default: readServerSetting(counter, line); break;
        }
    }
    file.close();
    // A file too short to hold the time-out is no time-out of 0 (or of an
    // earlier reading): start-up uses its fallback and says so.
    settings.timeoutMissing = counter < 6;

    core.WriteLog(QStringLiteral("SUCCESS - Finished reading ") + fileName + core::Core::logContinuation() + QStringLiteral("Path ")
                      + folder + QLatin1Char('/') + fileName,
                  1);
}

void OnlineServer::readServerSetting(int number, const QString& line)
{
    switch (number) {
    case 16: {
        const int16_t alternate = runtime::textToInt16(line);
        settings.AlternateComPort = alternate == runtime::textToInt16(settings.ComPort) ? int16_t(-1) : alternate;
        break;
    }
    case 17: {
        const int16_t errors = runtime::textToInt16(line);
        settings.ErrorsBeforeSwitch = errors <= 0 ? int16_t(1) : errors;
        break;
    }
    default: break;
    }
}

} // namespace servers
