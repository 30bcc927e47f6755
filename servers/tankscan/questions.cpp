/*
 * Builds the poll plan from the SD rows. Each row's position goes to planBlocks, and rows that
 * fall outside the range are logged. The resulting blocks then fill questions.Queries and
 * questions.QueryFirstRow side by side, after a placeholder at index 0. A read block gets its full
 * question line: the header, its character checksum and CRLF, or the ship definition as it stands.
 * A write block keeps only its header; CreateStringToSend adds the data for it later. Both lists
 * are shown, numbered from 1, in the form's ask and send boxes.
 */
#include "servers/tankscan/tankscan.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/numbers.h"
#include "servers/template/charsum.h"

#include <QPlainTextEdit>

namespace tankscan {

void TankscanServer::QueryCreate()
{
    core.state.Section = QStringLiteral("QueryCreate");
    core.state.CommonData = std::vector<core::CommonDataEntry>(1);

    // Every row is read for its position, also a row that joins no block.
    std::vector<BlockRow> rows;
    // SDRows index 0 is not a data row, so rows run from 1. For example, size 5 gives rows 1 to 4,
    // and size 0 or 1 gives none.
    const std::size_t rowCount = core.state.SDRows.empty() ? 0 : core.state.SDRows.size() - 1;
    rows.reserve(rowCount);
    for (std::size_t r = 1; r <= rowCount; ++r) {
        const core::SDRow& row = core.state.SDRows[r];
        const double position = runtime::textToDouble(row.Link2);
        // A position outside 0 to MaxPosition becomes -1. The row still takes its slot, so entry
        // r-1 of rows always matches SDRows row r.
        const bool inRange = position >= 0 && position <= MaxPosition;
        rows.push_back({row.Link1, inRange ? runtime::toInt32(position) : -1});
    }
    const Blocks plan = planBlocks(rows);
    for (const int r : plan.outOfRange) {
        // outOfRange holds SDRows indices, counted from 1, so they index SDRows directly.
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        core.WriteLog(QStringLiteral("Row %1 (%2:%3): position %4 is outside 0-99, the row belongs to no block")
                          .arg(r)
                          .arg(row.Tag, row.DataCode, row.Link2),
                      1);
    }

    // Index 0 is a placeholder, so query b+1 lines up with the number shown in the lists.
    questions.Queries.assign(1, servers::Query{});
    questions.QueryFirstRow.assign(1, 0);
    // checkedInt16 raises an error when the block count does not fit 16 bits.
    questions.QueryCount = runtime::checkedInt16(static_cast<long long>(plan.blocks.size()));

    QString askList;
    QString sendList;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        const BlockPlan& block = plan.blocks[b];
        const core::SDRow& first = core.state.SDRows[static_cast<std::size_t>(block.firstRow)];
        servers::Query query;
        query.Definition = block.definition;
        query.Number = static_cast<int16_t>(block.first);
        query.RowCount = block.rowCount;
        query.Tag = first.Tag;
        query.DataCode = first.DataCode;
        query.LastAddress = first.Link3;

        QByteArray full;
        // A ship definition goes out unchanged, with no checksum. Every other block gets its
        // header followed by that header's character checksum.
        if (isShipDefinition(block.definition)) {
            full = block.definition.toLatin1();
        } else {
            const QByteArray header = blockHeader(block.definition, block.first, block.rowCount);
            full = header + servers::CalcChecksum(core, header);
        }
        const QString number = QString::number(b + 1) + QStringLiteral(": ");
        // A write block stores only the first HeaderLength bytes as SendHeader; the data fields
        // are appended when the block is sent.
        if (!isWriteDefinition(block.definition)) {
            query.Question = full + "\r\n";
            askList += number + QString::fromLatin1(query.Question.left(HeaderLength)) + QStringLiteral("\r\n");
        } else {
            query.SendHeader = full.left(HeaderLength);
            sendList += number + QString::fromLatin1(query.SendHeader) + QStringLiteral("\r\n");
        }
        questions.Queries.push_back(std::move(query));
        questions.QueryFirstRow.push_back(block.firstRow);
    }

    // The first use of the window: at the first start this loads it.
    form().txtAsk->setPlainText(askList);
    // The send box lists only write blocks, and the ask box only read blocks.
    form().txtSend->setPlainText(sendList);

    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + core.state.Section, 1);
}

} // namespace tankscan
