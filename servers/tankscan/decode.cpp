/*
 * Checks each Saab reply against the question sent and stores or marks its fields.
 * DecodeReceivedString tests the time-out and then checkReply; a refused reply sets the verify
 * text, marks the block's rows or ship values, logs, and ends through a ReplyFailed error that the
 * method itself catches. An accepted ship reply goes field by field through CheckAndStore, and a
 * tank reply row by row through SaveData or Tankerrors. Ship fields end in saveShip or shipError,
 * which fill or mark the Innage slot of a tank. expectedReplyLength gives the length for the
 * current question, or 0.
 */
#include "servers/tankscan/tankscan.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/charsum.h"
#include "servers/template/datacodes.h"

#include <type_traits>
#include <variant>

namespace tankscan {

using runtime::element;

namespace {

// The texts of a refused reply: the window's verify line, the prefix of each row or ship-value
// mark, and the ReplyFailed message; a letter without a layout gets the wrong-length texts.
struct Refusal {
    const char* verify;
    const char* slotText;
    const char* raised;
};

Refusal refusalOf(ReplyCheck check)
{
    switch (check) {
    case ReplyCheck::TimedOut: return {"No reply received", "Timeout for ", "No reply received"};
    case ReplyCheck::NoLayout:
    case ReplyCheck::WrongLength: return {"Wrong message length", "Wrong message length ", "Wrong message length"};
    case ReplyCheck::WrongChecksum: return {"Checksum is WRONG", "Checksum is WRONG ", "Checksum error"};
    case ReplyCheck::WrongHeader:
        return {"Received header not same as in question", "Received header not same as in question ",
                "Received header not same as in question"};
    case ReplyCheck::Ok: break;
    }
    return {"Reply is OK", "", ""};
}

// The number of a field that passed the numeric test.
double numberOf(const QByteArray& field)
{
    // The same parsing as fieldKind, so a field classed as Number yields its value; any other
    // raises type mismatch.
    const std::optional<double> n = fieldNumber(field, runtime::decimalSeparator());
    if (!n)
        runtime::raise(runtime::err::TypeMismatch);
    return *n;
}

// The read code of a ship value.
QString readCodeOf(core::Ship ship)
{
    // The first read entry of the data-code table for this ship value, or empty text when there is
    // none.
    for (const servers::DataCode& c : servers::DataCodes)
        if (c.ship == ship && c.direction == servers::Direction::Read)
            return QString::fromLatin1(c.code.data(), qsizetype(c.code.size()));
    return {};
}

} // namespace

void TankscanServer::DecodeReceivedString(QByteArray& reply, bool timedOut)
{
    core.state.Section = QStringLiteral("DecodeReceivedString");
    try {
        const servers::Query& query = element(questions.Queries, exchange.CurrentQuery);
        const bool ship = query.Question.startsWith('S');
        // fail always throws, so nothing after a call to it runs; its ReplyFailed error is caught
        // below and ends the decode without being passed on.
        auto fail = [&](ReplyCheck check) {
            const Refusal r = refusalOf(check);
            form().setVerify(QString::fromLatin1(r.verify));
            const QString text = QString::fromLatin1(r.slotText);
            // A ship question marks every ship value a row set up; a tank question marks the
            // block's RowCount rows from its first row.
            if (ship)
                markShipBlock(text);
            else
                MarkSeveralTankError(element(questions.QueryFirstRow, exchange.CurrentQuery), query.RowCount, text);
            // Only a time-out also calls afterTimeout; only a wrong checksum logs the question,
            // the reply, both checksums and the length.
            if (check == ReplyCheck::TimedOut) {
                core.WriteLog(QStringLiteral("No reply received"), 3);
                afterTimeout();
            }
            if (check == ReplyCheck::WrongChecksum) {
                const QString indent = core::Core::logContinuation();
                core.WriteLog(QStringLiteral("Reply was WRONG.") + indent + QStringLiteral("Ask                 :")
                                  + QString::fromLatin1(exchange.CurrentQuestion) + QString(23, QLatin1Char(' '))
                                  + QStringLiteral("Reply               :") + QString::fromLatin1(reply)
                                  + QString(23, QLatin1Char(' ')) + QStringLiteral("Checksum recieved   :")
                                  + QString::fromLatin1(receivedChecksum(reply)) + indent
                                  + QStringLiteral("Checksum calculated :") + QString::fromLatin1(calculatedChecksum(reply))
                                  + indent + QStringLiteral("Got Length: ") + QString::number(reply.size())
                                  + QStringLiteral("\r\n"),
                              2);
            }
            throw runtime::Error(runtime::err::ReplyFailed, QString::fromLatin1(r.raised), core.state.Section);
        };

        if (timedOut)
            fail(ReplyCheck::TimedOut);
        // Checked against exchange.CurrentQuestion; settings.NoChecksumCheck skips only the
        // checksum test, and the time-out was tested before the reply is looked at.
        const ReplyCheck check = checkReply(reply, exchange.CurrentQuestion, query.RowCount, !settings.NoChecksumCheck);
        // NoLayout is logged as a program error, then refused like a wrong length.
        if (check == ReplyCheck::NoLayout)
            core.WriteLog(QStringLiteral("Program error"), 1);
        if (check != ReplyCheck::Ok)
            fail(check);

        form().setVerify(QStringLiteral("Reply is OK"));
        if (ship) {
            // Each listed field is five characters at its fixed offset, so characters 34-38 (from
            // 0) are skipped; each value is stored against the tank its ship value was set up for.
            for (const ShipField& f : ShipReplyFields) {
                const QString code = QString::fromLatin1(f.code);
                const servers::DataCode* c = servers::findDataCode(code);
                CheckAndStore(reply.mid(f.offset, ShipFieldWidth), code, core.state.ShipValuesIn[*c->ship].TankIndex);
            }
            return;
        }
        // An accepted reply has an upper-case V, A or M letter, which has a layout; field i
        // belongs to row firstRow + i.
        const Layout layout = *tankLayout(query.Question.at(0));
        const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
        for (int32_t i = 0; i < query.RowCount; ++i) {
            const int32_t row = firstRow + i;
            const QByteArray field = tankField(reply, layout, i);
            switch (fieldKind(field, runtime::decimalSeparator())) {
            case FieldKind::NotActivated: Tankerrors(row, QStringLiteral("Not activated on the SAAB system ")); break;
            case FieldKind::SystemError:
                Tankerrors(row, QStringLiteral("There was an error on the SAAB system, for tank "));
                break;
            case FieldKind::Number: SaveData(row, field); break;
            case FieldKind::NotNumeric:
                Tankerrors(row, QStringLiteral("Not a numeric value: '") + QString::fromLatin1(field) + QStringLiteral("' "));
                break;
            }
        }
    } catch (const runtime::Error& e) {
        // A refused reply ends quietly here; any other runtime error, such as a type mismatch, is
        // logged as a program error and passed on.
        if (e.number() == runtime::err::ReplyFailed)
            return;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw;
    }
}

void TankscanServer::CheckAndStore(const QByteArray& field, const QString& dataCode, int32_t tankIndex)
{
    core.state.Section = QStringLiteral("CheckAndStore");
    try {
        switch (fieldKind(field, runtime::decimalSeparator())) {
        case FieldKind::NotActivated: shipError(dataCode, tankIndex, QStringLiteral("Not activated on the SAAB system ")); break;
        case FieldKind::SystemError:
            shipError(dataCode, tankIndex, QStringLiteral("There was an error on the SAAB system, for "));
            break;
        case FieldKind::Number: saveShip(dataCode, tankIndex, field); break;
        case FieldKind::NotNumeric:
            shipError(dataCode, tankIndex, QStringLiteral("Not a numeric value: '") + QString::fromLatin1(field) + QStringLiteral("' "));
            break;
        }
    } catch (const runtime::Error&) {
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw;
    }
}

void TankscanServer::SaveData(int32_t row, const QByteArray& field)
{
    core.state.Section = QStringLiteral("SaveData");
    const QString code = element(core.state.SDRows, row).DataCode;
    const servers::DataCode* c = servers::findDataCode(code);
    // A code unknown to the table, or one that stores nothing, leaves the row as it is.
    if (!c || c->saab.store == servers::Store::None)
        return;
    if (c->saab.store == servers::Store::Ship) {
        saveShip(code, element(questions.RowTankIndex, row), field);
        return;
    }
    // The number is parsed only if storeSlotValue asks for it; the raw text and whether the code
    // stores a level go along.
    storeSlotValue(element(questions.RowTankIndex, row), *c->slot, code, [&] { return numberOf(field); },
                   QString::fromLatin1(field), c->saab.store == servers::Store::Level);
}

void TankscanServer::saveShip(const QString& code, int32_t tankIndex, const QByteArray& field)
{
    core.state.Section = QStringLiteral("SaveData");
    const servers::DataCode* c = servers::findDataCode(code);
    if (!c || !c->ship)
        return;
    core::ShipValue& v = core.state.ShipValuesIn[*c->ship];
    if (v.TankIndex <= 0)
        return; // no row set the value up
    // One raw number feeds both values, each through its own gain and offset: raw 125 with gain
    // 0.01 and offset 0 gives 1.25. The tank's Innage error mark is cleared first, and the log
    // shows the Innage value.
    const double raw = numberOf(field);
    core::TankRecord& t = core.tankAt(tankIndex);
    t.Innage.Error = false;
    t.Innage.Value = raw * t.Innage.Gain + t.Innage.Offset;
    v.Value = raw * v.Gain + v.Offset;
    core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + runtime::numberText(t.Innage.Value), 3);
}

void TankscanServer::Tankerrors(int32_t row, const QString& text)
{
    core.state.Section = QStringLiteral("Tankerrors");
    const QString code = element(core.state.SDRows, row).DataCode;
    const int32_t tank = element(questions.RowTankIndex, row);
    const servers::DataCode* c = servers::findDataCode(code);
    // Codes without a saab mark stay unmarked; Innage marks go through shipError, others to the
    // code's own slot.
    if (!c || c->saab.mark == servers::Mark::None)
        return;
    if (c->saab.mark == servers::Mark::Innage) {
        shipError(code, tank, text);
        return;
    }
    markSlotError(tank, *c->slot, text, code);
}

void TankscanServer::shipError(const QString& code, int32_t tankIndex, const QString& text)
{
    core.state.Section = QStringLiteral("Tankerrors");
    // Record 0 is no tank that a client reads: only the log shows the mark.
    markSlotError(tankIndex, core::Quantity::Innage, text, code);
}

void TankscanServer::markShipBlock(const QString& text)
{
    core.state.Section = QStringLiteral("MarkSeveralTankError");
    // Every ship value with a tank index above 0 is marked under its read code; values that no row
    // set up are passed over.
    for (std::size_t s = 0; s < core.state.ShipValuesIn.values.size(); ++s) {
        const core::Ship ship = static_cast<core::Ship>(s);
        const int32_t tank = core.state.ShipValuesIn[ship].TankIndex;
        if (tank > 0)
            shipError(readCodeOf(ship), tank, text);
    }
}

int TankscanServer::expectedReplyLength() const
{
    const QByteArray& question = exchange.CurrentQuestion;
    const int query = exchange.CurrentQuery;
    // No question, or a query index outside Queries, gives 0, and so does a letter without a reply
    // length, such as a lower-case write block.
    if (question.isEmpty() || query < 0 || query >= static_cast<int>(questions.Queries.size()))
        return 0;
    return replyLength(question.at(0), questions.Queries[static_cast<std::size_t>(query)].RowCount).value_or(0);
}

} // namespace tankscan
