#include "servers/regpoll/regpoll.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"
#include "servers/template/datacodes.h"
#include "servers/template/modbus_frames.h"

#include <QPlainTextEdit>

namespace regpoll {

void RegpollServer::QueryCreate()
{
    core.state.Section = QStringLiteral("QueryCreate");
    core.state.CommonData = std::vector<core::CommonDataEntry>(1);

    const int32_t rows = core.state.SDRows.empty() ? 0 : static_cast<int32_t>(core.state.SDRows.size()) - 1;
    if (rows > 32767)
        runtime::raise(runtime::err::Overflow); // the row counter is 16-bit
    questions.Queries.assign(1, servers::Query{});
    questions.QueryFirstRow.assign(1, 0);
    QueryFirstRegister.assign(1, 0);
    questions.QueryCount = 0;

    // A row that names what no Modbus question can ask is not polled at all:
    // the low bytes of register 70000 or slave 300 would ask another
    // register or another slave. It belongs to no group, so its slots keep
    // their start-up mark.
    auto notPolled = [this](int32_t r, const QString& why, const QString& what) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        core.WriteLog(QStringLiteral("Row %1 (%2:%3): %4, %5 is not polled").arg(r).arg(row.Tag, row.DataCode, why, what), 1);
    };
    auto direction = [](const QString& code) {
        return servers::isWriteCode(code) ? servers::modbus::Direction::Write : servers::modbus::Direction::Read;
    };

    auto startGroup = [this](int32_t r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        questions.QueryCount = runtime::checkedInt16(static_cast<long long>(questions.QueryCount) + 1);
        servers::Query& query = questions.Queries.emplace_back();
        query.Definition = row.Link1;
        query.Number = runtime::textToInt16(row.Link2);
        query.LastAddress = row.Link3;
        questions.QueryFirstRow.push_back(r);
        QueryFirstRegister.push_back(runtime::textToInt32(row.Link3));
        query.Tag = row.Tag;
        query.DataCode = row.DataCode;
        query.RowCount = 1;
    };

    // A row joins the last group only, and only when it follows that group's
    // last row: same function code text, same slave, and the group's
    // registers stay within one span (highest - lowest below the span)
    // whichever way the row extends it.
    for (int32_t r = 1; r <= rows; ++r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        const double slave = runtime::textToDouble(row.Link2);
        const double reg = runtime::textToDouble(row.Link3);
        const servers::modbus::RangeCheck range = servers::modbus::questionRange(slave, reg, 1, direction(row.DataCode));
        if (range.fault != servers::modbus::RangeFault::None) {
            notPolled(r, range.text, QStringLiteral("the row"));
            continue;
        }
        const int16_t q = questions.QueryCount;
        if (q == 0) {
            startGroup(r);
            continue;
        }
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        const int32_t first = QueryFirstRegister[static_cast<std::size_t>(q)];
        const double limit = (servers::isWriteCode(query.DataCode) ? WriteSpan : ReadSpan) - 1;

        const bool joins = questions.QueryFirstRow[static_cast<std::size_t>(q)] + query.RowCount == r
            && query.Definition == row.Link1 && slave == query.Number && reg - first <= limit
            && runtime::textToDouble(query.LastAddress) - reg <= limit;
        if (!joins) {
            startGroup(r);
            continue;
        }
        query.RowCount = runtime::checkedInt32(static_cast<long long>(query.RowCount) + 1);
        const int32_t address = runtime::textToInt32(row.Link3);
        if (address < first)
            QueryFirstRegister[static_cast<std::size_t>(q)] = address;
        if (address > runtime::textToInt32(query.LastAddress))
            query.LastAddress = row.Link3;
    }
    QString askList;
    QString sendList;
    for (int16_t q = 1; q <= questions.QueryCount; ++q) {
        servers::Query& query = questions.Queries[static_cast<std::size_t>(q)];
        const int32_t first = QueryFirstRegister[static_cast<std::size_t>(q)];
        const int32_t function = runtime::textToInt32(query.Definition);
        const bool read = !servers::isWriteCode(query.DataCode);
        const int32_t count = read
            ? runtime::checkedInt32(static_cast<long long>(runtime::textToInt32(query.LastAddress)) - first + 1)
            : runtime::toInt32(runtime::textToDouble(query.LastAddress) - first + 1);
        // The rows passed one by one; the group as a whole is held to the
        // same limits before it goes on the line.
        const servers::modbus::RangeCheck range = servers::modbus::questionRange(query.Number, first, count, direction(query.DataCode));
        if (range.fault != servers::modbus::RangeFault::None) {
            notPolled(questions.QueryFirstRow[static_cast<std::size_t>(q)], range.text, QStringLiteral("the group of the row"));
            continue;
        }
        if (read) {
            const QByteArray head = servers::modbus::questionHead(query.Number, function, first, count);
            // The CRC through CalcCRC, whose log line and section this start shows.
            query.Question = head + servers::crcTrailer(core, head);
            askList += QString::number(q) + QStringLiteral(": ") + servers::StringToHex(query.Question) + QStringLiteral("\r\n");
        } else {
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
