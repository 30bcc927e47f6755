/*
 * Splits the whole file, decoded in the local encoding, into lines.
 */
#include "platform/runtime/textfile.h"

namespace runtime {

QStringList readTextLines(QFile& file)
{
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // A final line end leaves one empty part, which is dropped; an unended last line stays.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace runtime
