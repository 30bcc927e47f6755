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
        // A request number of other than two characters or a tank number
        // outside three digits would move every later field of the frame
        // (and the reply check reads fixed positions): such a request is
        // never asked nor written, and its rows stay as set up.
        std::optional<TankRange> range;
        if (query.Definition.size() == 2)
            range = tankRange(query.Definition, runtime::textToDouble(query.Definition), query.Number, query.RowCount);
        if (!range) {
            const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(firstRow)];
            core.WriteLog(QStringLiteral("QueryCreate - row ") + QString::number(firstRow) + QStringLiteral(" (") + row.Tag
                              + QLatin1Char(':') + row.DataCode + QStringLiteral("): request '") + query.Definition
                              + QStringLiteral("' from tank ") + QString::number(query.Number) + QStringLiteral(" with ")
                              + QString::number(query.RowCount) + QStringLiteral(" rows does not fit a DC2000 frame; not polled"),
                          1);
            continue;
        }
        if (!servers::isWriteCode(query.DataCode)) {
            query.Question = question(query.Definition, *range);
            askList += QString::number(q) + QStringLiteral(": ") + QString::fromLatin1(query.Question);
        } else {
            query.SendHeader = writeHeader(query.Definition, query.RowCount, *range);
            sendList += QString::number(q) + QStringLiteral(": ") + QString::fromLatin1(query.SendHeader) + QStringLiteral("\r\n");
        }
    }

    // The first use of the window: at the first start this loads it.
    form().txtAsk->setPlainText(askList);
    form().txtSend->setPlainText(sendList);

    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + core.state.Section, 1);

    // The tank table is built here, inside the reading of the tank
    // definition file: its errors end there.
    decoderTail([this] { CreateRealTanks(false); });
}

} // namespace dcpoll
