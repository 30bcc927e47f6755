/*
 * Builds the data part of a write frame for the current query. The layout is chosen by the first
 * letter of its SendHeader, and GetData supplies each field. A tank-row field is taken from its
 * own tank's slot, through a visit over the slot's type. A ship field is taken from ShipValuesOut,
 * after SplitComplement. An error other than ReplyFailed is logged as "Program error" before it is
 * rethrown.
 */
#include "servers/tankscan/tankscan.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/datacodes.h"

#include <type_traits>
#include <variant>

namespace tankscan {

using runtime::element;

QByteArray TankscanServer::CreateStringToSend()
{
    core.state.Section = QStringLiteral("CreateStringToSend");
    try {
        const servers::Query& query = element(questions.Queries, exchange.CurrentQuery);
        // An empty header gives '\0', which falls through to the unknown-block error.
        const char letter = query.SendHeader.isEmpty() ? '\0' : query.SendHeader.at(0);
        // The ship block is "MA" followed by one field per ShipWriteCodes entry, each
        // ShipFieldWidth wide and without a status character.
        if (letter == 's') {
            // Nine fields whatever the ship rows say, each taken as a ship
            // code's field of a tank block is.
            QByteArray data = "MA";
            for (const char* code : ShipWriteCodes)
                data += GetData(QString::fromLatin1(code), ShipFieldWidth, false);
            return data;
        }
        // A letter outside a to z never reaches tankLayout and is treated as unknown.
        const std::optional<Layout> layout = letter >= 'a' && letter <= 'z' ? tankLayout(letter) : std::nullopt;
        if (!layout) {
            const QString said = QStringLiteral("Unknow Block type ") + QLatin1Char(letter)
                + QStringLiteral(". Start of message : ") + QString::fromLatin1(query.SendHeader);
            // This is logged here at level 1; the catch below sees ReplyFailed and does not log a
            // second time.
            core.WriteLog(said, 1);
            // No header goes out without its data.
            throw runtime::Error(runtime::err::ReplyFailed, said, core.state.Section);
        }
        QByteArray data;
        // A tank block's rows are consecutive, starting at QueryFirstRow. For example, first row 7
        // with RowCount 3 gives rows 7, 8 and 9.
        const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
        for (int32_t i = 0; i < query.RowCount; ++i)
            data += GetData(firstRow + i, layout->width, layout->status);
        return data;
    } catch (const runtime::Error& e) {
        if (e.number() != runtime::err::ReplyFailed)
            core.WriteLog(QStringLiteral("Program error"), 1);
        throw;
    }
}

QByteArray TankscanServer::GetData(int32_t row, int width, bool withStatus)
{
    core.state.Section = QStringLiteral("GetData");
    // A code missing from the table, or one marked Send::None, adds nothing, which makes the frame
    // that much shorter.
    const QString code = element(core.state.SDRows, row).DataCode;
    const servers::DataCode* c = servers::findDataCode(code);
    if (!c || c->saab.send == servers::Send::None)
        return {};
    // A ship code in a tank row uses the ship value and ignores the row's tank.
    if (c->saab.send == servers::Send::Ship)
        return GetData(code, width, withStatus);
    // Each row's field comes from its own row's tank.
    core::TankRecord& t = core.tankAt(element(questions.RowTankIndex, row));
    QByteArray field;
    std::visit(
        [&](auto* slot) {
            using Slot = std::remove_pointer_t<decltype(slot)>;
            if constexpr (std::is_same_v<Slot, core::TextSlot>) {
                // A text slot that is not writable sends writeField's output for a default source
                // instead of its value.
                if (!slot->Writable) {
                    field = writeField({}, width, c->saab.signedField, withStatus);
                    return;
                }
                // The text is left-padded with zeros to the width. A longer text raises Overflow
                // instead of being cut, and the status '0' follows only when withStatus is set.
                field = PadNumber(slot->Value, width, QLatin1Char('0'), false).toLatin1();
                if (field.size() > width)
                    runtime::raise(runtime::err::Overflow);
                if (withStatus)
                    field += '0';
            } else {
                // A measured slot sends its SetValue, and any other slot its Value, together with
                // the slot's offset and gain; the status starts as '0'.
                WriteSource source{slot->Writable, 0, slot->Offset, slot->Gain, '0'};
                if constexpr (std::is_same_v<Slot, core::MeasuredSlot>)
                    source.value = slot->SetValue;
                else
                    source.value = slot->Value;
                field = writeField(source, width, c->saab.signedField, withStatus);
            }
        },
        core::slot(t, *c->slot));
    core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + QString::fromLatin1(field), 4);
    return field;
}

QByteArray TankscanServer::GetData(const QString& shipCode, int width, bool withStatus)
{
    core.state.Section = QStringLiteral("GetData");
    const servers::DataCode* c = servers::findDataCode(shipCode);
    // Codes that are not ship codes give an empty field.
    if (!c || c->saab.send != servers::Send::Ship)
        return {};
    const core::ShipValue& v = core.state.ShipValuesOut[*c->ship];
    // A written value goes out after the complement split, whose status it carries.
    WriteSource source{v.Writable, v.Value, v.Offset, v.Gain, '0'};
    // Only a writable value is split, and the split's status replaces '0'. A read-only value goes
    // out raw with status '0'.
    if (source.writable)
        source.value = SplitComplement(v.Value, true, &source.status);
    const QByteArray field = writeField(source, width, c->saab.signedField, withStatus);
    core.WriteLog(core.tankAt(v.TankIndex).Tag + QLatin1Char(':') + shipCode + QStringLiteral(": ") + QString::fromLatin1(field), 3);
    return field;
}

double TankscanServer::SplitComplement(double value, bool complement, char* status)
{
    // A value above 5,000,000 is logged before the split.
    if (value > 5'000'000)
        core.WriteLog(runtime::numberText(value), 4);
    const Split s = splitComplement(value, complement);
    // When a split happens, the value before and after it are both logged at level 4.
    if (s.split) {
        core.WriteLog(runtime::numberText(value), 4);
        core.WriteLog(runtime::numberText(s.value), 4);
    }
    // A null status pointer means the caller does not want the status.
    if (status)
        *status = s.status;
    return s.value;
}

} // namespace tankscan
