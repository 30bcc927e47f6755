#include "servers/regpoll/regpoll.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"

#include <QPlainTextEdit>

namespace regpoll {

namespace {

// A group whose first row's code is lower case writes to the slaves.
bool isWriteCode(const QString& code)
{
    return code.left(1) != code.left(1).toUpper();
}

} // namespace

void RegpollServer::QueryCreate()
{
    core.state.Section = QStringLiteral("QueryCreate");
    core.state.CommonData = std::vector<core::CommonDataEntry>(1);

    const int32_t rows = core.state.SDRows.empty() ? 0 : static_cast<int32_t>(core.state.SDRows.size()) - 1;
    questions.Queries.assign(rows > 0 ? 2 : 1, servers::Query{});
    questions.QueryFirstRow.assign(questions.Queries.size(), 0);
    QueryFirstRegister.assign(questions.Queries.size(), 0);
    questions.QueryCount = rows > 0 ? 1 : 0;

    auto startGroup = [this](int32_t q, int32_t r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        query.Definition = row.Link1;
        query.Number = runtime::textToInt16(row.Link2);
        query.LastAddress = row.Link3;
        questions.QueryFirstRow[static_cast<std::size_t>(q)] = r;
        QueryFirstRegister[static_cast<std::size_t>(q)] = runtime::textToInt32(row.Link3);
        query.Tag = row.Tag;
        query.DataCode = row.DataCode;
        query.RowCount = 1;
    };

    if (rows > 0)
        startGroup(1, 1);
    // A row joins the last group only: same function code text, same slave,
    // and the group's registers stay within one span (highest - lowest below
    // the span) whichever way the row extends it.
    if (rows > 32767)
        runtime::raise(runtime::err::Overflow); // the row counter is 16-bit
    for (int32_t r = 2; r <= rows; ++r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        const int16_t q = questions.QueryCount;
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        const int32_t first = QueryFirstRegister[static_cast<std::size_t>(q)];
        const double limit = (isWriteCode(query.DataCode) ? WriteSpan : ReadSpan) - 1;
        const double reg = runtime::textToDouble(row.Link3);

        const bool joins = query.Definition == row.Link1 && runtime::textToDouble(row.Link2) == query.Number
            && reg - first <= limit && runtime::textToDouble(query.LastAddress) - reg <= limit;
        if (joins) {
            query.RowCount = runtime::checkedInt32(static_cast<long long>(query.RowCount) + 1);
            const int32_t address = runtime::textToInt32(row.Link3);
            if (address < first)
                QueryFirstRegister[static_cast<std::size_t>(q)] = address;
            if (address > runtime::textToInt32(query.LastAddress))
                query.LastAddress = row.Link3;
            continue;
        }
        questions.QueryCount = runtime::checkedInt16(static_cast<long long>(questions.QueryCount) + 1);
        questions.Queries.emplace_back();
        questions.QueryFirstRow.push_back(0);
        QueryFirstRegister.push_back(0);
        startGroup(questions.QueryCount, r);
    }
    QString askList;
    QString sendList;
    for (int16_t q = 1; q <= questions.QueryCount; ++q) {
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        const int32_t first = QueryFirstRegister[static_cast<std::size_t>(q)];
        const int32_t function = runtime::textToInt32(query.Definition);
        if (!isWriteCode(query.DataCode)) {
            const int32_t count = runtime::checkedInt32(static_cast<long long>(runtime::textToInt32(query.LastAddress)) - first + 1);
            const QByteArray head = servers::modbus::questionHead(query.Number, function, first, count);
            // The CRC through CalcCRC, whose log line and section this start shows.
            query.Question = head + servers::crcTrailer(core, head);
            askList += QString::number(q) + QStringLiteral(": ") + servers::StringToHex(query.Question) + QStringLiteral("\r\n");
        } else {
            const int32_t count = runtime::toInt32(runtime::textToDouble(query.LastAddress) - first + 1);
            query.SendHeader = servers::modbus::writeHeader(query.Number, function, first, count);
            sendList += QString::number(q) + QStringLiteral(": ") + servers::StringToHex(query.SendHeader) + QStringLiteral("\r\n");
        }
    }

    // The first use of the window: at the first start this loads it.
    form().txtAsk->setPlainText(askList);
    form().txtSend->setPlainText(sendList);

    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + core.state.Section, 1);
}

} // namespace regpoll
