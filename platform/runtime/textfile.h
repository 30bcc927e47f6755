#pragma once
// Text files of the program folder (settings, tank definitions): lines end
// with CR LF or LF, a last line without its end counts, text is in the
// system's encoding.

#include <QFile>
#include <QStringList>

namespace runtime {

QStringList readTextLines(QFile& file);

} // namespace runtime
