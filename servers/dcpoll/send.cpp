/*
 * Assembles the data part of a write frame from the current query's rows. CreateStringToSend walks
 * the rows from the query's first row and adds one field per row through GetData. GetData reads
 * the value from the slot of the row's tank or from the outgoing ship value, unscales it with its
 * offset and gain, and formats it with writeField. writeFieldCode decides which data codes have a
 * field at all, and QueryCreate uses it to refuse write requests that contain a row without one.
 */
#include "servers/dcpoll/dcpoll.h"
#include "servers/dcpoll/frames.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/datacodes.h"

#include <type_traits>
#include <variant>

namespace dcpoll {

using runtime::element;
using servers::unscaled;

const servers::DataCode* writeFieldCode(const QString& code)
{
    // A code counts only when it is known and its send kind is not None; otherwise the result is
    // null.
    const servers::DataCode* c = servers::findDataCode(code);
    return c && c->dcpoll.send != servers::Send::None ? c : nullptr;
}

QByteArray DcpollServer::CreateStringToSend()
{
    core.state.Section = QStringLiteral("CreateStringToSend");
    const servers::Query& query = element(questions.Queries, exchange.CurrentQuery);
    const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
    QByteArray data;
    // The row count and the first row come from the query selected by exchange.CurrentQuery; each
    // row adds its field of the code's width, plus any suffix.
    for (int32_t i = 0; i < query.RowCount; ++i)
        data += GetData(firstRow + i);
    // This trailing blank is the one the frame puts before its character sum.
    return data + ' ';
}

QByteArray DcpollServer::GetData(int32_t row)
{
    core.state.Section = QStringLiteral("GetData");
    const int32_t tank = element(questions.RowTankIndex, row);
    const QString code = element(core.state.SDRows, row).DataCode;
    const servers::DataCode* c = writeFieldCode(code);
    // Returns no field at all rather than OFFSCAN, which would make the frame shorter; QueryCreate
    // keeps write requests with such rows from being sent.
    if (!c)
        return {};
    const servers::LineMasterUse& use = c->dcpoll;
    const QString pattern = QString::fromLatin1(use.pattern.data(), qsizetype(use.pattern.size()));

    // Stays OFFSCAN whenever the slot or ship value is not writable.
    QString field = OffscanField;
    int32_t logTank = tank;
    if (use.send == servers::Send::Slot) {
        core::TankRecord& t = core.tankAt(tank);
        std::visit(
            [&](auto* slot) {
                using Slot = std::remove_pointer_t<decltype(slot)>;
                if (!slot->Writable)
                    return;
                // A text slot is parsed as a number; a measured slot sends its set value rather
                // than its reading, and any other slot sends its value. Every slot except a text
                // slot is unscaled with its offset and gain first.
                if constexpr (std::is_same_v<Slot, core::TextSlot>)
                    field = writeField(runtime::textToDouble(slot->Value), pattern, use.width, use.suffix);
                else if constexpr (std::is_same_v<Slot, core::MeasuredSlot>)
                    field = writeField(unscaled(slot->SetValue, slot->Offset, slot->Gain), pattern, use.width, use.suffix);
                else
                    field = writeField(unscaled(slot->Value, slot->Offset, slot->Gain), pattern, use.width, use.suffix);
            },
            core::slot(t, *c->slot));
    } else {
        // Any send kind other than Slot reads the outgoing ship value named by the code.
        const core::ShipValue& v = core.state.ShipValuesOut[*c->ship];
        if (v.Writable)
            field = writeField(unscaled(v.Value, v.Offset, v.Gain), pattern, use.width, use.suffix);
        // A ship value that no row set up names the empty tank 0.
        logTank = v.TankIndex;
    }
    // Logged at level 3 under the tag of the row's tank, or, for a ship value, the tag of the tank
    // that set it up.
    core.WriteLog(core.tankAt(logTank).Tag + QLatin1Char(':') + code + QStringLiteral(": ") + field, 3);
    return field.toLatin1();
}

} // namespace dcpoll
