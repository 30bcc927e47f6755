#include "servers/regpoll/regpoll.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"
#include "servers/template/datacodes.h"
#include "servers/template/modbus_frames.h"

#include <type_traits>
#include <variant>

namespace regpoll {

using runtime::element;

using core::Quantity;
using core::Ship;

void RegpollServer::DecodeReceivedString(QByteArray& reply, bool timedOut)
{
    core.state.Section = QStringLiteral("DecodeReceivedString");
    decoderTail([&] {
        // A refused reply marks every row of the query and ends the decoding
        // through the failure signal, which is absorbed below.
        auto mark = [&](const servers::modbus::ReplyCheck& refused) {
            form().setVerify(refused.label);
            MarkSeveralTankError(element(questions.QueryFirstRow, exchange.CurrentQuery),
                                 element(questions.Queries, exchange.CurrentQuery).RowCount, refused.slotText);
            if (!refused.log.isEmpty())
                core.WriteLog(refused.log, refused.logLevel);
        };
        auto fail = [&](const servers::modbus::ReplyCheck& refused) {
            mark(refused);
            throw runtime::Error(runtime::err::ReplyFailed, refused.raised, core.state.Section);
        };

        if (timedOut) {
            // The rows first: a port switch that fails must not leave old
            // values marked good.
            const servers::modbus::ReplyCheck refused = servers::modbus::noReply();
            mark(refused);
            afterTimeout();
            throw runtime::Error(runtime::err::ReplyFailed, refused.raised, core.state.Section);
        }

        const servers::modbus::ReplyCheck check = servers::modbus::checkReply(exchange.CurrentQuestion, reply, settings.NoChecksumCheck);
        // The CRC routine's own log line and section, as the test went.
        if (check.crcChecked)
            servers::CalcCRC(core, reply.left(reply.size() - 2));
        if (!check.accepted)
            fail(check);

        form().setVerify(check.label);
        const int32_t firstRow = element(questions.QueryFirstRow, exchange.CurrentQuery);
        const int16_t n = runtime::checkedInt16(element(questions.Queries, exchange.CurrentQuery).RowCount);
        const int32_t firstRegister = element(QueryFirstRegister, exchange.CurrentQuery);
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t row = firstRow + i - 1;
            const core::SDRow& sd = element(core.state.SDRows, row);
            const QByteArray field = servers::modbus::registerField(reply, runtime::textToDouble(sd.Link3) - firstRegister);
            const int32_t raw = servers::ConvBytesToLong(core, field, true);
            if (sd.DataCode == QLatin1String("TA")) {
                const core::TankRecord& t = core.tankAt(element(questions.RowTankIndex, row));
                const int32_t scaled = runtime::toInt32(raw * t.TempAverage.Gain + t.TempAverage.Offset);
                // Below absolute zero the sensor is broken: no reading to store.
                if (scaled < -274) {
                    Tankerrors(row, QStringLiteral("Incorrect mean temperature value "));
                    continue;
                }
            }
            SaveData(row, raw);
        }
    });
}

void RegpollServer::Tankerrors(int32_t row, const QString& text)
{
    core.state.Section = QStringLiteral("Tankerrors");
    markRowError(row, text, [](const servers::DataCode& c) { return c.regpoll.mark; });
}

void RegpollServer::SaveData(int32_t row, int32_t received)
{
    core.state.Section = QStringLiteral("SaveData");
    const double sample = core::Core::sampleTime();
    const int32_t tank = element(questions.RowTankIndex, row);
    const QString code = element(core.state.SDRows, row).DataCode;

    const servers::DataCode* c = servers::findDataCode(code);
    if (!c)
        return;
    switch (c->regpoll.store) {
    case servers::Store::None:
        return;
    case servers::Store::Slot:
    case servers::Store::Level:
        storeSlotValue(tank, *c->slot, code, [&] { return double(received); }, QString::number(received),
                       c->regpoll.store == servers::Store::Level);
        return;
    case servers::Store::Ship:
        storeShipValue(tank, *c->ship, code, received);
        return;
    case servers::Store::WaterColumn:
        break;
    }

    // A water-column reading becomes a level: divided by the liquid's density
    // (a draught gauge: the sea water's), plus the mechanical offset of the
    // sensor, plus the row's offset. Innage holds each intermediate result.
    core::TankRecord& t = core.tankAt(tank);
    if (!t.Innage.Exist)
        return;
    double& v = t.Innage.Value;
    t.Innage.Error = false;
    v = received * t.Innage.Gain;
    const std::optional<Ship> draught = servers::draughtOfTag(t.Tag);
    if (draught) {
        if (!core.state.CommonData)
            runtime::raise(runtime::err::SubscriptOutOfRange);
        const automation::Variant& density = element(*core.state.CommonData, SeaWaterDensityIndex).Value;
        // Empty until a client stores the density after a start: no division then.
        if (!density.isNull() && density.toDouble() > 0.1) {
            v = v / density.toDouble();
            core.WriteLog(t.Tag + QStringLiteral(":SeaWaterDensity: ") + runtime::numberText(density.toDouble()), 4);
        }
    } else {
        if (t.Density.SetValue > 0.1) {
            v = v / t.Density.SetValue;
            core.WriteLog(t.Tag + QStringLiteral(":DensityOut: ") + runtime::numberText(t.Density.SetValue), 4);
        }
        v = t.VolumeOfAtmosphere.Value + v;
        core.WriteLog(t.Tag + QStringLiteral(":Mechanical Offset: ") + runtime::numberText(t.VolumeOfAtmosphere.Value), 4);
    }
    v = t.Innage.Offset + v;
    t.SampleTime = sample;
    core.WriteLog(t.Tag + QStringLiteral(":WC: ") + runtime::numberText(v), 3);
    if (draught)
        core.state.ShipValuesIn[*draught].Value = v;
}

} // namespace regpoll
