#include "core/core.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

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
    logSize_ = 0;
    if (!displayNote_.isEmpty())
        writeLogLine(displayNote_);
}

void Core::WriteLog(const QString& message, int16_t level)
{
    if (level <= state.DebugLevel)
        writeLogLine(message);
}

bool Core::writeLogLine(const QString& message)
{
    if (!log_)
        return false;
    // The date prefix changes once a second; the local time behind it is
    // dear to work out, so it is made once per second.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != logSecond_) {
        logSecond_ = second;
        logPrefix_ = runtime::formatDate(QDateTime::fromSecsSinceEpoch(second), QStringLiteral("YYYY-mmm-DD hh:nn:ss"))
            + QStringLiteral(" : ");
    }
    appendLine(message);
    // A server runs for months, and a silent line or a start phase writes
    // a line or more a second: the log must not fill the disk.
    if (logSize_ > logSizeLimit_)
        startNewLog();
    return true;
}

void Core::startNewLog()
{
    const QString path = log_->fileName();
    const QString kept = path + QStringLiteral(".1");
    log_->close();
    QFile::remove(kept);
    const bool renamed = QFile::rename(path, kept);
    auto file = std::make_unique<QFile>(path);
    logSize_ = 0;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log_.reset();
        return;
    }
    log_ = std::move(file);
    constexpr qint64 MB = 1024 * 1024;
    const QString limit = logSizeLimit_ % MB == 0 ? QStringLiteral("%1 MB").arg(logSizeLimit_ / MB)
                                                  : QStringLiteral("%1 bytes").arg(logSizeLimit_);
    const QString name = QFileInfo(kept).fileName();
    // Not through writeLogLine: with a limit smaller than this line, that
    // would begin yet another log.
    const QString first = renamed ? QStringLiteral("The log passed %1 and begins anew: its earlier lines are in %2")
                                  : QStringLiteral("The log passed %1 and begins anew: its earlier lines could not be "
                                                   "kept as %2 and are lost");
    appendLine(first.arg(limit, name));
}

void Core::appendLine(const QString& message)
{
    const qint64 written = log_->write((logPrefix_ + message + QStringLiteral("\r\n")).toUtf8());
    log_->flush();
    if (written > 0)
        logSize_ += written;
}

void Core::CloseLogFile()
{
    if (log_)
        log_->close();
    log_.reset();
}

} // namespace core
