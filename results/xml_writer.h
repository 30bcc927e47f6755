#pragma once
// The lines of the XML result file: the declaration, tag lines that open or
// close a level of indentation, and element lines with a value and a unit.
// The whole file is built in memory and then replaces the old one at once.

#include "platform/automation/variant.h"

#include <QByteArray>
#include <QString>

namespace results {

class XmlWriter {
public:
    void declaration();

    // A tag line. A text holding "/" closes a level: the line goes one level
    // further out. Any other text is written at the current level and opens one.
    void tag(const QString& text);

    // An element line at the current level: a number is rounded to
    // `decimals` (0 to 4) in the user's locale; decimals -1 or a value that
    // is no number is written as text.
    void element(const QString& name, const automation::Variant& value, int decimals, const QString& unit = {});

    // The file's content: UTF-8, lines ending in CR LF.
    QByteArray content() const { return text_.toUtf8(); }

private:
    void line(const QString& text);

    int depth_ = 0;
    QString text_;
};

// "&", "<" and ">" as entities, so that a text cannot end or open an element.
QString escapeText(QString text);

// Writes the content to a temporary file in the file's folder and renames it
// over the file only when it is complete; a symbolic link keeps pointing at
// the new file. Where the folder cannot be written but the file can, the
// file is written in place. Errors, with nothing changed: 75 when the path
// names something other than a regular file (a device, a pipe, a folder),
// 70 when the file or folder cannot be written, 76 when the folder does not
// exist.
void replaceFile(const QString& path, const QByteArray& content);

} // namespace results
