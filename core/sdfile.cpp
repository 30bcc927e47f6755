/*
 * Reads the tank definition file Sdfile.1 from the application folder into state.SDRows, keeping
 * only data lines of this server's system, and writes an account of each kept row to a report
 * under Logs. GetDecimalSeparator runs first, because ToLocalDecimal needs the stored separator to
 * read gain and offset. Any failure other than a process end is logged and ends the process with
 * code 1. After a full reading, side_->QueryCreate runs when side_ is set.
 */
#include "core/core.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "platform/runtime/textfile.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

namespace core {

// Returns field n, counting from 1; n of 1 or less gives the first field. When no separator is
// left, the rest of the text is returned whatever n is, so asking past the end gives the last
// field: field 5 of "a:b" is "b".
QString Core::GetField(const QString& text, int16_t n, const QString& separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return text;
    if (n <= 1)
        return text.left(at);
    return GetField(text.mid(at + separator.size()), static_cast<int16_t>(n - 1), separator);
}

void Core::GetDecimalSeparator()
{
    state.DecimalSeparator = runtime::decimalSeparator();
    // An empty answer is logged and replaced by a space, so ToLocalDecimal always has a separator
    // to insert.
    if (state.DecimalSeparator.isEmpty()) {
        WriteLog(QStringLiteral("Error when trying to get system 'DECIMAL_SEPARATOR'."), 1);
        state.DecimalSeparator = QStringLiteral(" ");
    }
}

QString Core::ToLocalDecimal(const QString& text) const
{
    // Positions count from 1; a text holding both "." and "," gives a
    // position that fits neither, and so no number.
    const qsizetype p = (text.indexOf(QLatin1Char('.')) + 1) + (text.indexOf(QLatin1Char(',')) + 1);
    if (p == 0)
        return text;
    // The character at position p is swapped for the local separator: "3.5" has '.' at position 2
    // and no ',', so p is 2 and the result is "3", then the separator, then "5".
    return text.left(p - 1) + state.DecimalSeparator + text.mid(p);
}

QString Core::sdReportPath() const
{
    return AddBackslash(AddBackslash(runtime::appInfo().path) + QStringLiteral("Logs"))
        + runtime::appInfo().productName + QStringLiteral("SDFile.log");
}

namespace {

// One line of the report, written at once so that a failure keeps what came before.
void reportLine(QFile& report, const QString& line)
{
    report.write((line + QStringLiteral("\r\n")).toUtf8());
    report.flush();
}

} // namespace

void Core::ReadSDfile()
{
    try {
        state.Section = QStringLiteral("ReadSDfile");
        state.SDRowCount = 0;
        int32_t defaults = 0;
        const QString folder = runtime::appInfo().path;
        GetDecimalSeparator();

        // The report is truncated on each reading, so it only describes the latest one. A report
        // that cannot be opened ends the reading before the definition file is opened.
        QFile report(sdReportPath());
        if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate))
            runtime::raise(runtime::err::PathNotFound);
        reportLine(report, QStringLiteral("SDFile location: ") + folder);
        reportLine(report, QStringLiteral("Access: ")
                               + runtime::formatDate(QDateTime::currentDateTime(), QStringLiteral("YYYY-MMM-DD hh:nn:ss"))
                               + QStringLiteral("\r\n"));
        reportLine(report, QStringLiteral("Start!"));

        QFile sd(AddBackslash(folder) + QStringLiteral("Sdfile.1"));
        if (!sd.open(QIODevice::ReadOnly))
            runtime::raise(runtime::err::FileNotFound);

        // Every reading starts from an empty row list: rows of an earlier
        // reading never stand in for a file that keeps none.
        state.SDRows.assign(1, SDRow{});
        // A tank is made by the first row of its tag and takes that row's
        // CompID; a later tank with the CompID of an earlier one hides that
        // one from the clients, who reach tanks by CompID.
        QSet<QString> tags;
        QHash<int32_t, QString> tankOfCompId;
        // Blank lines and lines starting with '#' are skipped. Only the file's field is
        // upper-cased before the system-name comparison, so a match needs systemName in upper
        // case.
        for (const QString& line : runtime::readTextLines(sd)) {
            if (line.isEmpty() || line.front() == QLatin1Char('#'))
                continue;
            if (GetField(line, 4, QStringLiteral(":")).toUpper() != identity_.systemName)
                continue;

            // Rows are counted from 1 and stored at index n, so index 0 stays the empty row placed
            // above and SDRows holds SDRowCount + 1 entries.
            const int32_t n = identity_.wideRowCounter ? runtime::checkedInt32(static_cast<long long>(state.SDRowCount) + 1)
                                                       : runtime::checkedInt16(static_cast<long long>(state.SDRowCount) + 1);
            state.SDRowCount = n;
            state.SDRows.resize(static_cast<std::size_t>(n) + 1);
            SDRow& row = state.SDRows[static_cast<std::size_t>(n)];
            auto field = [&line](int16_t i) { return GetField(line, i, QStringLiteral(":")); };

            // The name is the text between the first and second double quote of the whole line,
            // not a colon field.
            row.Name = GetField(line, 2, QStringLiteral("\""));
            row.Spare2 = runtime::textToInt16(field(2));
            QString tag = field(3);
            // A tag keeps only what follows its last comma, so "A,B,T1" becomes "T1". Without a
            // comma, a leading "gle_" or "gta_" in any case is dropped, so "GLE_T1" also becomes
            // "T1".
            if (tag.contains(QLatin1Char(',')))
                tag = tag.mid(tag.lastIndexOf(QLatin1Char(',')) + 1);
            else if (tag.left(4).toLower() == QLatin1String("gle_") || tag.left(4).toLower() == QLatin1String("gta_"))
                tag = tag.mid(4);
            row.Tag = tag;
            row.SystemName = field(4);
            row.Link1 = field(5);
            row.Link2 = field(6);
            row.Link3 = field(7);
            // Gain and offset go through ToLocalDecimal so that either '.' or ',' in the file
            // parses; Spare14 below is parsed as written.
            row.Gain = runtime::textToDouble(ToLocalDecimal(field(8)));
            row.Offset = runtime::textToDouble(ToLocalDecimal(field(9)));
            row.DataCode = field(10);
            row.Spare11 = runtime::textToInt16(field(11));
            row.Spare12 = runtime::textToInt16(field(12));
            const QString compId = field(13);
            // A row without a CompID gets 10000 plus its row number, so row 3 gets 10003, and it
            // is counted for the closing message.
            if (compId.isEmpty()) {
                row.CompID = identity_.wideRowCounter ? runtime::checkedInt32(10000LL + n)
                                                      : runtime::checkedInt16(10000LL + n);
                ++defaults;
                reportLine(report, QStringLiteral("DataRow: %1 - OK! ASSIGNED DEFAULT COMPID OF %2").arg(n).arg(row.CompID));
            } else {
                row.CompID = runtime::textToInt32(compId);
                reportLine(report, QStringLiteral("DataRow: %1 - OK!").arg(n));
            }
            const QString spare14 = field(14);
            row.Spare14 = spare14.isEmpty() ? 0.0 : runtime::textToDouble(spare14);

            // Only the first row of each tag is checked. A CompID clash with an earlier tank is
            // reported and logged, but the row is still kept.
            if (!tags.contains(row.Tag)) {
                tags.insert(row.Tag);
                const auto earlier = tankOfCompId.constFind(row.CompID);
                if (earlier == tankOfCompId.cend()) {
                    tankOfCompId.insert(row.CompID, row.Tag);
                } else {
                    const QString text = QStringLiteral("DataRow: %1 - CompID %2 of tank %3 is already the CompID of tank %4!")
                                             .arg(n)
                                             .arg(row.CompID)
                                             .arg(row.Tag, *earlier);
                    reportLine(report, text);
                    WriteLog(QStringLiteral("ReadSDfile - ") + text, 1);
                }
            }
        }
        sd.close();

        // With no rows read, defaults is 0, so an empty selection still reports "Finished!". All
        // rows defaulted means an old-format file; a mix suggests a missing CompID.
        if (defaults == 0) {
            reportLine(report, QStringLiteral("Finished!"));
        } else if (defaults == state.SDRowCount) {
            reportLine(report, QStringLiteral("Finished! reading old SDfile - Assigned default CompIDs to all tanks"));
        } else {
            reportLine(report, QStringLiteral("Finished with an error state! Please examine the SDfile!"));
            reportLine(report, QStringLiteral("Probably a missing compID!"));
        }
        report.close();

        WriteLog(QStringLiteral("SUCCESS - Finished reading sdfile.1") + logContinuation() + QStringLiteral("Path ") + folder
                     + QStringLiteral("/Sdfile.1"),
                 1);
        if (side_)
            side_->QueryCreate();
    } catch (const runtime::ProcessEnded&) {
        // A process end already under way passes through untouched, so it is neither logged as a
        // read failure nor ended a second time.
        throw;
    } catch (...) {
        // A server cannot run on a definition file it cannot read.
        const runtime::Error e = runtime::toError(std::current_exception());
        WriteLog(QStringLiteral("ReadSDFile - ") + QString::number(e.number()) + QStringLiteral(", ") + e.description(),
                 2);
        runtime::endProcess(1);
    }
}

} // namespace core
