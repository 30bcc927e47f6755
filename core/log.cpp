#include "core/core.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"

#include <QDateTime>
#include <QDir>

namespace core {

QString Core::AddBackslash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString Core::logContinuation()
{
    return QStringLiteral("\r\n") + QString(23, QLatin1Char(' '));
}

QString Core::logFilePath() const
{
    return AddBackslash(AddBackslash(runtime::appInfo().path) + QStringLiteral("Logs"))
        + runtime::appInfo().productName + QStringLiteral(".log");
}

void Core::OpenLogFile()
{
    if (logOpened_)
        return;
    // Taken before the open: a log that cannot be opened is not tried again.
    logOpened_ = true;
    const QString folder = AddBackslash(runtime::appInfo().path) + QStringLiteral("Logs");
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    auto file = std::make_unique<QFile>(logFilePath());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        runtime::raise(runtime::err::PathFileAccess);
    log_ = std::move(file);
}

void Core::WriteLog(const QString& message, int16_t level)
{
    if (level > state.DebugLevel || !log_)
        return;
    // The date prefix changes once a second; the local time behind it is
    // dear to work out, so it is made once per second.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != logSecond_) {
        logSecond_ = second;
        logPrefix_ = runtime::formatDate(QDateTime::fromSecsSinceEpoch(second), QStringLiteral("YYYY-mmm-DD hh:nn:ss"))
            + QStringLiteral(" : ");
    }
    const QString line = logPrefix_ + message + QStringLiteral("\r\n");
    log_->write(line.toUtf8());
    log_->flush();
}

void Core::CloseLogFile()
{
    if (log_)
        log_->close();
    log_.reset();
}

} // namespace core
