#include "servers/regpoll/regpoll.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/steps.h"
#include "servers/template/bytes.h"
#include "servers/template/datacodes.h"

#include <QLineEdit>
#include <type_traits>
#include <variant>

namespace regpoll {

using runtime::element;

using core::Quantity;
using core::Ship;

namespace {

// Two bytes, high first: the low 16 bits of the rounded value.
QByteArray registerBytes(double quotient)
{
    return servers::LongToBytes(runtime::toInt32(quotient), false, 2);
}

} // namespace

QByteArray RegpollServer::CreateStringToSend()
{
    core.state.Section = QStringLiteral("CreateStringToSend");
    const servers::Query& query = element(questions.Queries, exchange.CurrentQuery);
    const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
    const int32_t firstRegister = element(QueryFirstRegister, exchange.CurrentQuery);
    const int16_t n = runtime::toInt16(runtime::textToDouble(query.LastAddress) - firstRegister + 1);
    if (n < 0)
        runtime::raise(runtime::err::InvalidCall);

    // Registers of the span that no row names are sent as 00 00; when two
    // rows name one register, the later row's bytes stay.
    QByteArray data(2 * n, '\0');
    for (int32_t j = 0; j < query.RowCount; ++j) {
        const int32_t row = firstRow + j;
        const int32_t position = runtime::toInt32(2 * (runtime::textToDouble(element(core.state.SDRows, row).Link3) - firstRegister));
        if (position < 0 || position + 2 > data.size())
            runtime::raise(runtime::err::InvalidCall);
        data.replace(position, 2, GetData(row));
    }
    return data;
}

QByteArray RegpollServer::GetData(int32_t row)
{
    core.state.Section = QStringLiteral("GetData");
    QByteArray result(2, '\0');
    const QString code = element(core.state.SDRows, row).DataCode;

    auto logValue = [&](const core::TankRecord& t, const QString& value) {
        core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + value, 3);
    };

    // Upper-case codes are honoured too, so that a read row inside a write
    // group sends what its slot allows.
    const servers::DataCode* c = servers::findDataCode(code);
    if (!c)
        return result;
    switch (c->regpoll.send) {
    case servers::Send::None:
        break;
    case servers::Send::Slot: {
        // The row's own tank: a CompID shared by two tanks names only one of them.
        core::TankRecord& t = core.tankAt(element(questions.RowTankIndex, row));
        std::visit(
            [&](auto* slot) {
                using Slot = std::remove_pointer_t<decltype(slot)>;
                if constexpr (std::is_same_v<Slot, core::TextSlot>) {
                    if (slot->Writable)
                        result = servers::LongToBytes(runtime::textToInt32(slot->Value), false, 2);
                    logValue(t, slot->Value);
                } else {
                    double value;
                    if constexpr (std::is_same_v<Slot, core::MeasuredSlot>)
                        value = slot->SetValue;
                    else
                        value = slot->Value;
                    if (slot->Writable)
                        result = registerBytes(servers::unscaled(value, slot->Offset, slot->Gain));
                    logValue(t, runtime::numberText(servers::unscaled(value, slot->Offset, slot->Gain)));
                }
            },
            core::slot(t, *c->slot));
        break;
    }
    case servers::Send::Ship: {
        const core::ShipValue& v = core.state.ShipValuesOut[*c->ship];
        if (v.Writable)
            result = registerBytes(servers::unscaled(v.Value, v.Offset, v.Gain));
        // A ship value that no row set up names the empty tank 0.
        logValue(core.tankAt(v.TankIndex), runtime::numberText(servers::unscaled(v.Value, v.Offset, v.Gain)));
        break;
    }
    }
    return result;
}

} // namespace regpoll
