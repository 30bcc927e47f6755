#include "servers/regpoll/regpoll.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"

#include <functional>
#include <type_traits>
#include <variant>

namespace regpoll {

using runtime::element;

using core::Quantity;
using core::Ship;

namespace {

// Byte value of character `position` (counted from 1); error 5 past the end.
int byteAt(const QByteArray& text, qsizetype position)
{
    if (position < 1 || position > text.size())
        runtime::raise(runtime::err::InvalidCall);
    return static_cast<uint8_t>(text[position - 1]);
}

struct CodeSlot {
    const char* code;
    Quantity quantity;
};

// The slot that a failed reply marks, by the row's data code. Ship values
// carry no error flag: their rows show through the tank's Innage.
constexpr CodeSlot ErrorSlots[] = {
    {"UN", Quantity::Ullage},        {"UC", Quantity::CorrectedUllage}, {"IN", Quantity::Innage},
    {"WC", Quantity::Innage},        {"IC", Quantity::CorrectedInnage}, {"PR", Quantity::Pressure},
    {"DE", Quantity::Density},       {"TA", Quantity::TempAverage},     {"TL", Quantity::Temp1},
    {"TM", Quantity::Temp2},         {"TH", Quantity::Temp3},           {"LR", Quantity::LevelRate},
    {"VO", Quantity::Volume},        {"vo", Quantity::Volume},          {"WE", Quantity::Weight},
    {"we", Quantity::Weight},        {"VR", Quantity::VolumeRate},      {"vr", Quantity::VolumeRate},
    {"VP", Quantity::Percent},       {"UH", Quantity::UllageLimit},     {"UL", Quantity::UllageLimit},
    {"IH", Quantity::InnageLimit},   {"IL", Quantity::InnageLimit},     {"GL", Quantity::Gradelabel},
    {"TN", Quantity::TanknameSaab},  {"F1", Quantity::Flexible1},       {"F2", Quantity::Flexible2},
    {"DA", Quantity::Innage},        {"DF", Quantity::Innage},          {"DS", Quantity::Innage},
    {"DP", Quantity::Innage},        {"TR", Quantity::Innage},          {"HE", Quantity::Innage},
    {"GM", Quantity::Innage},        {"BM", Quantity::Innage},          {"SF", Quantity::Innage},
};

// The slot that a received value is stored in, by the row's data code.
struct StoreCode {
    const char* code;
    Quantity quantity;
    bool level; // a level reading: time-stamped for the level-rate filter
};

constexpr StoreCode StoreSlots[] = {
    {"UN", Quantity::Ullage, true},         {"UC", Quantity::CorrectedUllage, true},
    {"IN", Quantity::Innage, true},         {"IC", Quantity::CorrectedInnage, true},
    {"PR", Quantity::Pressure, false},      {"DE", Quantity::Density, false},
    {"TA", Quantity::TempAverage, false},   {"TL", Quantity::Temp1, false},
    {"TM", Quantity::Temp2, false},         {"TH", Quantity::Temp3, false},
    {"LR", Quantity::LevelRate, false},     {"VO", Quantity::Volume, false},
    {"WE", Quantity::Weight, false},        {"VR", Quantity::VolumeRate, false},
    {"vr", Quantity::VolumeRate, false},    {"VP", Quantity::Percent, false},
    {"UH", Quantity::UllageLimit, false},   {"UL", Quantity::UllageLimit, false},
    {"IH", Quantity::InnageLimit, false},   {"IL", Quantity::InnageLimit, false},
    {"GL", Quantity::Gradelabel, false},    {"N", Quantity::TanknameSaab, false},
};

struct ShipStore {
    const char* code;
    Ship ship;
};

constexpr ShipStore ShipStores[] = {
    {"DA", Ship::DraftAft}, {"DF", Ship::DraftFore}, {"DS", Ship::DraftStb}, {"DP", Ship::DraftPort},
    {"TR", Ship::Trim},     {"HE", Ship::List},      {"GM", Ship::GM},       {"gm", Ship::GM},
    {"BM", Ship::MaxBM},    {"bm", Ship::MaxBM},     {"SF", Ship::MaxSF},    {"sf", Ship::MaxSF},
};

// The draughts that water-column tanks gauge, by the tank's tag.
constexpr ShipStore DraughtTags[] = {
    {"DA", Ship::DraftAft}, {"DF", Ship::DraftFore}, {"DS", Ship::DraftStb}, {"DP", Ship::DraftPort},
};

bool isDraughtTag(const QString& tag)
{
    for (const ShipStore& d : DraughtTags)
        if (tag == QLatin1String(d.code))
            return true;
    return false;
}

} // namespace

void RegpollServer::DecodeReceivedString(QByteArray& reply, bool timedOut)
{
    core.state.Section = QStringLiteral("DecodeReceivedString");
    try {
        // A failed test marks every row of the query and ends the decoding
        // through the failure signal, which is absorbed below.
        auto fail = [&](const QString& label, const QString& slotText, const QString& raised,
                        const std::function<void()>& log) {
            form().setVerify(label);
            MarkSeveralTankError(element(st.QueryFirstRow, st.CurrentQuery),
                                 element(st.Queries, st.CurrentQuery).RowCount, slotText);
            if (log)
                log();
            throw runtime::Error(runtime::err::ReplyFailed, raised, core.state.Section);
        };

        if (timedOut) {
            SwitchCommPort();
            fail(QStringLiteral("No reply received"), QStringLiteral("Timeout for "), QStringLiteral("No reply received"),
                 [this] { core.WriteLog(QStringLiteral("No reply received"), 3); });
        }

        // The low byte of the register count that was asked for.
        const int registers = byteAt(st.CurrentQuestion, 6);
        if (reply.size() != 2 * registers + 5)
            fail(QStringLiteral("Wrong message length"), QStringLiteral("Wrong message length "),
                 QStringLiteral("Wrong message length"), {});

        if (!st.NoChecksumCheck) {
            const QByteArray received = reply.right(2);
            const QByteArray calculated = servers::LongToBytes(servers::CalcCRC(core, reply.left(reply.size() - 2)), true, 2);
            if (received != calculated) {
                const QString crs = core::Core::logContinuation();
                const QString spaces(23, QLatin1Char(' '));
                fail(QStringLiteral("Checksum is WRONG"), QStringLiteral("Checksum is WRONG "), QStringLiteral("Checksum error"),
                     [&] {
                         core.WriteLog(QStringLiteral("Reply was WRONG.") + crs + QStringLiteral("Ask                 :")
                                           + servers::StringToHex(st.CurrentQuestion) + spaces
                                           + QStringLiteral("Reply               :") + servers::StringToHex(reply) + spaces
                                           + QStringLiteral("Checksum recieved   :") + QString::fromLatin1(received) + crs
                                           + QStringLiteral("Checksum calculated :") + QString::fromLatin1(calculated) + crs
                                           + QStringLiteral("Got Length: ") + QString::number(reply.size())
                                           + QStringLiteral("\r\n"),
                                       2);
                     });
            }
        }

        if (reply.left(2) != st.CurrentQuestion.left(2))
            fail(QStringLiteral("Received header not same as in question"),
                 QStringLiteral("Received header not same as in question "),
                 QStringLiteral("Received header not same as in question"), {});

        if (byteAt(reply, 3) != 2 * registers)
            fail(QStringLiteral("Different number of data in question and answer"),
                 QStringLiteral("Different number of data in question and answer "),
                 QStringLiteral("Different number of data in question and answer"), {});

        form().setVerify(QStringLiteral("Reply is OK"));
        const int32_t firstRow = element(st.QueryFirstRow, st.CurrentQuery);
        const int16_t n = runtime::checkedInt16(element(st.Queries, st.CurrentQuery).RowCount);
        const int32_t firstRegister = element(st.QueryFirstRegister, st.CurrentQuery);
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t row = firstRow + i - 1;
            const core::SDRow& sd = element(core.state.SDRows, row);
            // Each register is two bytes, high byte first, after the three header bytes.
            const int16_t pos = runtime::toInt16((runtime::textToDouble(sd.Link3) - firstRegister) * 2 + 4);
            if (pos < 1)
                runtime::raise(runtime::err::InvalidCall);
            const int32_t raw = servers::ConvBytesToLong(core, reply.mid(pos - 1, 2), true);
            if (sd.DataCode == QLatin1String("TA")) {
                const core::TankRecord& t = core.tankAt(element(st.RowTankIndex, row));
                const int32_t scaled = runtime::toInt32(raw * t.TempAverage.Gain + t.TempAverage.Offset);
                // Below absolute zero the sensor is broken: no reading to store.
                if (scaled < -274) {
                    Tankerrors(row, QStringLiteral("Incorrect mean temperature value "));
                    continue;
                }
            }
            SaveData(row, raw);
        }
    } catch (const runtime::Error& e) {
        if (e.number() == runtime::err::ReplyFailed)
            return;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw;
    }
}

void RegpollServer::MarkSeveralTankError(int32_t firstRow, int32_t rowCount, const QString& text)
{
    core.state.Section = QStringLiteral("MarkSeveralTankError");
    for (int32_t i = 1; i <= rowCount; ++i)
        Tankerrors(firstRow + i - 1, text);
}

void RegpollServer::Tankerrors(int32_t row, const QString& text)
{
    core.state.Section = QStringLiteral("Tankerrors");
    const int32_t tank = element(st.RowTankIndex, row);
    const QString code = element(core.state.SDRows, row).DataCode;
    for (const CodeSlot& c : ErrorSlots) {
        if (code != QLatin1String(c.code))
            continue;
        core::TankRecord& t = core.tankAt(tank);
        const QString desc = text + t.Tag + QLatin1Char(':') + code;
        std::visit(
            [&](auto* slot) {
                slot->Error = true;
                slot->ErrorDesc = desc;
            },
            core::slot(t, c.quantity));
        core.WriteLog(desc, 3);
        return;
    }
}

void RegpollServer::SaveData(int32_t row, int32_t received)
{
    core.state.Section = QStringLiteral("SaveData");
    const double sample = core::Core::sampleTime();
    const int32_t tank = element(st.RowTankIndex, row);
    const QString code = element(core.state.SDRows, row).DataCode;

    auto logValue = [&](const core::TankRecord& t, const QString& value) {
        core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + value, 3);
    };

    for (const StoreCode& c : StoreSlots) {
        if (code != QLatin1String(c.code))
            continue;
        core::TankRecord& t = core.tankAt(tank);
        std::visit(
            [&](auto* slot) {
                if (!slot->Exist)
                    return;
                slot->Error = false;
                if constexpr (std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::TextSlot>) {
                    slot->Value = QString::number(received);
                    logValue(t, slot->Value);
                } else {
                    slot->Value = received * slot->Gain + slot->Offset;
                    if (c.level)
                        t.SampleTime = sample;
                    // A level rate read from the outside system replaces the computed one.
                    if (c.quantity == Quantity::LevelRate)
                        t.ComputeLevelRate = false;
                    logValue(t, runtime::numberText(slot->Value));
                }
            },
            core::slot(t, c.quantity));
        return;
    }

    for (const ShipStore& c : ShipStores) {
        if (code != QLatin1String(c.code))
            continue;
        core::TankRecord& t = core.tankAt(tank);
        if (!t.Innage.Exist)
            return;
        t.Innage.Error = false;
        t.Innage.Value = received * t.Innage.Gain + t.Innage.Offset;
        core::ShipValue& v = core.state.ShipValuesIn[c.ship];
        v.Value = received * v.Gain + v.Offset;
        logValue(t, runtime::numberText(t.Innage.Value));
        return;
    }

    if (code != QLatin1String("WC"))
        return;

    // A water-column reading becomes a level: divided by the liquid's density
    // (a draught gauge: the sea water's), plus the mechanical offset of the
    // sensor, plus the row's offset. Innage holds each intermediate result.
    core::TankRecord& t = core.tankAt(tank);
    if (!t.Innage.Exist)
        return;
    double& v = t.Innage.Value;
    t.Innage.Error = false;
    v = received * t.Innage.Gain;
    if (isDraughtTag(t.Tag)) {
        if (!core.state.CommonData)
            runtime::raise(runtime::err::SubscriptOutOfRange);
        const automation::Variant& density = element(*core.state.CommonData, st.SeaWaterDensityIndex).Value;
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
    for (const ShipStore& d : DraughtTags) {
        if (t.Tag == QLatin1String(d.code)) {
            core.state.ShipValuesIn[d.ship].Value = v;
            break;
        }
    }
}

} // namespace regpoll
