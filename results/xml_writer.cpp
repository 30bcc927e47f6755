#include "results/xml_writer.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace results {

void XmlWriter::declaration()
{
    text_ += QStringLiteral("<?xml version=\"1.0\" ?>\r\n");
}

void XmlWriter::tag(const QString& text)
{
    if (text.contains(QLatin1Char('/'))) {
        depth_ = std::max(0, depth_ - 1);
        line(QLatin1Char('<') + escapeText(text) + QLatin1Char('>'));
    } else {
        line(QLatin1Char('<') + escapeText(text) + QLatin1Char('>'));
        ++depth_;
    }
}

void XmlWriter::element(const QString& name, const automation::Variant& value, int decimals, const QString& unit)
{
    QString text;
    if (decimals >= 0 && value.isNumeric()) {
        const QString pattern = decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
        text = runtime::formatNumber(value.toDouble(), pattern);
    } else {
        text = escapeText(value.toString());
    }
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    line(QStringLiteral("<%1>%2</%1>").arg(name, text));
}

void XmlWriter::line(const QString& text)
{
    text_ += QString(depth_, QLatin1Char(' ')) + text + QStringLiteral("\r\n");
}

QString escapeText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

void replaceFile(const QString& path, const QByteArray& content)
{
    // The atomic replacement is for regular files only. What an open for
    // output would refuse is refused here as well, before anything changes:
    // a device, pipe or folder, or a file the process may not write. A
    // symbolic link leads to the file it names.
    const QByteArray native = QFile::encodeName(path);
    struct stat target {};
    if (::stat(native.constData(), &target) == 0) {
        if (!S_ISREG(target.st_mode))
            runtime::raise(runtime::err::PathFileAccess);
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            runtime::raise(runtime::err::PermissionDenied);
        ::close(fd);
    }

    QSaveFile file(path);
    // A folder the process may not write, holding a file it may: the file is
    // written in place, as an open for output would.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        const bool folderExists = QFileInfo(path).absoluteDir().exists();
        runtime::raise(folderExists ? runtime::err::PermissionDenied : runtime::err::PathNotFound);
    }
    file.write(content);
    if (!file.commit())
        runtime::raise(runtime::err::PermissionDenied);
}

} // namespace results
