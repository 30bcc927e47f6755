/*
 * Decodes a DC2000 read reply for the current request. After a time-out or a refused check, every
 * row of the request is marked in error and decoding stops by throwing ReplyFailed inside
 * decoderTail. An accepted reply is split into one field per row; each field is marked offscan,
 * passed over, stored through SaveData or marked through Tankerrors. SaveData sends a number to a
 * tank slot or a ship value by the code's dcpoll store kind. expectedReplyLength gives the receive
 * loop the reply length from the question.
 */
#include "servers/dcpoll/dcpoll.h"
#include "servers/dcpoll/frames.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/datacodes.h"

#include <variant>

namespace dcpoll {

using runtime::element;

void DcpollServer::DecodeReceivedString(QByteArray& reply, bool timedOut)
{
    core.state.Section = QStringLiteral("DecodeReceivedString");
    decoderTail([&] {
        // The request covers rows firstRow to firstRow+rowCount-1; field i of the reply belongs to
        // row firstRow+i.
        const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
        const int32_t rowCount = element(questions.Queries, exchange.CurrentQuery).RowCount;
        // A refused reply marks every row of the request and ends the
        // decoding through the failure signal, which is absorbed below.
        auto refuse = [&](const ReplyCheck& refused) {
            form().setVerify(refused.label);
            MarkSeveralTankError(firstRow, rowCount, refused.slotText);
        };
        auto fail = [&](const ReplyCheck& refused) {
            throw runtime::Error(runtime::err::ReplyFailed, refused.raised, core.state.Section);
        };

        if (timedOut) {
            // The rows first: a port switch that fails must not leave old
            // values marked good. What came before the time-out is not read.
            const ReplyCheck refused = noReply();
            refuse(refused);
            core.WriteLog(refused.label, 3);
            afterTimeout();
            fail(refused);
        }

        // The reply is checked against the question that was sent, which is held in
        // exchange.CurrentQuestion.
        const ReplyCheck check = checkReply(exchange.CurrentQuestion, reply, settings.NoChecksumCheck);
        if (!check.accepted) {
            refuse(check);
            // Only a checksum refusal also logs the question and reply block, at level 2.
            if (check.checksumRefused)
                core.WriteLog(checksumBlock(exchange.CurrentQuestion, reply, check), 2);
            fail(check);
        }
        form().setVerify(check.label);

        const QByteArray data = dataPart(reply);
        for (int32_t i = 0; i < rowCount; ++i) {
            const int32_t row = firstRow + i;
            const core::SDRow& sd = element(core.state.SDRows, row);
            // The field's width and form depend on the row's Link1 number, its data code and
            // whether request 22 replies carry seven-character values.
            const FieldText field = fieldText(data, i, runtime::textToDouble(sd.Link1), sd.DataCode, SevenCharFields);
            if (std::holds_alternative<Offscan>(field)) {
                Tankerrors(row, QStringLiteral("Tank is set OFFSCAN "));
                continue;
            }
            if (std::holds_alternative<PassOver>(field))
                continue;
            // The text is converted to the local decimal form before the numeric test, so the test
            // and the conversion see the same text.
            const QString text = core.ToLocalDecimal(std::get<QString>(field));
            if (runtime::isNumericText(text))
                SaveData(row, runtime::textToDouble(text));
            else
                Tankerrors(row, QStringLiteral("Not a numeric value: '") + text + QStringLiteral("' "));
        }
    });
}

void DcpollServer::Tankerrors(int32_t row, const QString& text)
{
    core.state.Section = QStringLiteral("Tankerrors");
    markRowError(row, text, [](const servers::DataCode& c) { return c.dcpoll.mark; });
}

void DcpollServer::SaveData(int32_t row, double received)
{
    core.state.Section = QStringLiteral("SaveData");
    const QString& code = element(core.state.SDRows, row).DataCode;
    const servers::DataCode* c = servers::findDataCode(code);
    // A code missing from the table counts as Store::None, so its value is dropped without an
    // error.
    const servers::Store store = c ? c->dcpoll.store : servers::Store::None;
    const int32_t tank = element(questions.RowTankIndex, row);
    switch (store) {
    case servers::Store::None:
    case servers::Store::WaterColumn:
        return;
    case servers::Store::Slot:
    case servers::Store::Level:
        // Text slots are never set up here, so a text never reaches one.
        storeSlotValue(tank, *c->slot, code, [&] { return received; }, QString(), store == servers::Store::Level);
        return;
    case servers::Store::Ship:
        storeShipValue(tank, *c->ship, code, received);
        return;
    }
}

int DcpollServer::expectedReplyLength() const
{
    // The length depends on exchange.CurrentQuestion, so that field must hold the sent question
    // before the reply is awaited.
    return replyLength(exchange.CurrentQuestion);
}

} // namespace dcpoll
