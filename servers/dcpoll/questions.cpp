#include "servers/dcpoll/dcpoll.h"
#include "servers/dcpoll/frames.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/datacodes.h"

#include <QPlainTextEdit>

namespace dcpoll {

void DcpollServer::QueryCreate()
{
    core.state.Section = QStringLiteral("QueryCreate");
    const int32_t rows = beginQueries();
    if (rows > 32767)
        runtime::raise(runtime::err::Overflow); // the row counter is 16-bit

    if (rows > 0)
        startQuery(1, 1);
    // A row joins the request built last when it has the same request
    // number text and the next tank number; the data code plays no part.
    for (int32_t r = 2; r <= rows; ++r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        servers::Query& query = questions.Queries[static_cast<std::size_t>(questions.QueryCount)];
        if (row.Link1 == query.Definition
            && runtime::textToDouble(row.Link2) == static_cast<double>(query.Number) + query.RowCount) {
            query.RowCount = runtime::checkedInt32(static_cast<long long>(query.RowCount) + 1);
            continue;
        }
        questions.QueryCount = runtime::checkedInt16(static_cast<long long>(questions.QueryCount) + 1);
        questions.Queries.emplace_back();
        questions.QueryFirstRow.push_back(0);
        startQuery(questions.QueryCount, r);
    }

    QString askList;
    QString sendList;
    for (int16_t q = 1; q <= questions.QueryCount; ++q) {
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        const int32_t firstRow = questions.QueryFirstRow[static_cast<std::size_t>(q)];
        // A request number of other than two characters, a tank number
        // outside three digits or more rows than the length field counts
        // would move every later field of the frame (and the reply check
        // reads fixed positions): such a request is never asked nor
        // written, and its rows stay as set up.
        const bool write = servers::isWriteCode(query.DataCode);
        std::optional<TankRange> range;
        if (query.Definition.size() == 2)
            range = tankRange(query.Definition, runtime::textToDouble(query.Definition), query.Number, query.RowCount, write);
        auto refuse = [&](int32_t r, const QString& why) {
            const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
            core.WriteLog(QStringLiteral("QueryCreate - row ") + QString::number(r) + QStringLiteral(" (") + row.Tag
                              + QLatin1Char(':') + row.DataCode + QStringLiteral("): request '") + query.Definition
                              + QStringLiteral("' ") + why,
                          1);
        };
        if (!range) {
            refuse(firstRow, QStringLiteral("from tank ") + QString::number(query.Number) + QStringLiteral(" with ")
                                 + QString::number(query.RowCount) + QStringLiteral(" rows does not fit a DC2000 frame; not polled"));
            continue;
        }
        if (!write) {
            query.Question = question(query.Definition, *range);
            askList += QString::number(q) + QStringLiteral(": ") + QString::fromLatin1(query.Question);
            continue;
        }
        // The length field counts a field for every row: a row whose code
        // has no write field would leave the frame shorter than it says.
        const int32_t missing = firstRowWithoutWriteField(firstRow, query.RowCount);
        if (missing > 0) {
            refuse(missing, QStringLiteral("has no write field for this code; not sent"));
            continue;
        }
        query.SendHeader = writeHeader(query.Definition, query.RowCount, *range);
        sendList += QString::number(q) + QStringLiteral(": ") + QString::fromLatin1(query.SendHeader) + QStringLiteral("\r\n");
    }

    // The first use of the window: at the first start this loads it.
    form().txtAsk->setPlainText(askList);
    form().txtSend->setPlainText(sendList);

    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + core.state.Section, 1);

    // The tank table is built here, inside the reading of the tank
    // definition file: its errors end there.
    decoderTail([this] { CreateRealTanks(false); });
}

int32_t DcpollServer::firstRowWithoutWriteField(int32_t firstRow, int32_t rowCount) const
{
    for (int32_t r = firstRow; r < firstRow + rowCount; ++r) {
        if (!writeFieldCode(core.state.SDRows[static_cast<std::size_t>(r)].DataCode))
            return r;
    }
    return 0;
}

} // namespace dcpoll
