/*
 * Builds the tank table from the tank definition rows and keeps each tank's values up to date as
 * replies come in. CreateRealTanks clears the ship values, rebuilds Tanks with an unused record at
 * index 0, and hands each row with its tank number to Startup. RowTankIndex holds each row's tank
 * (beginRowSetup writes it) and markRowError reads it back to find the slot of a failed row.
 * storeSlotValue and storeShipValue scale received numbers by the gain and offset set at start-up.
 * beginQueries and startQuery lay out the question table, and CommonDataIndex finds or adds a
 * common-data entry by numeric key.
 */
#include "servers/template/onlineserver.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "servers/template/datacodes.h"
#include "platform/runtime/numbers.h"

#include <QHash>
#include <type_traits>
#include <variant>

namespace servers {

void OnlineServer::CreateRealTanks(bool presetNoValue)
{
    core.state.Section = profile.tankSection;
    // The rows set up the ship values they name; what an earlier start set
    // up must not outlive a changed tank definition file (a ship value
    // stored into a slot of a tank that no longer carries it).
    for (core::ShipValues* values : {&core.state.ShipValuesIn, &core.state.ShipValuesOut}) {
        for (core::ShipValue& v : values->values) {
            v.Exist = false;
            v.Writable = false;
            v.TankIndex = 0;
        }
    }
    if (presetNoValue) {
        // Only the values: gains and offsets of an earlier start stay as they were.
        for (core::ShipValue& v : core.state.ShipValuesIn.values)
            v.Value = core::NoValue;
        for (core::ShipValue& v : core.state.ShipValuesOut.values)
            v.Value = core::NoValue;
    }

    if (core.state.SDRows.empty())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    // Row 0 is no definition row, so rows is the last index: SDRows of size 5 gives rows 4, and
    // rows 1 to 4 are read.
    const int16_t rows = runtime::checkedInt16(static_cast<long long>(core.state.SDRows.size()) - 1);

    // Tanks restarts with one unused record, so tank numbers start at 1 and TankCount is also the
    // index of the last tank; every row maps to tank 0 until it is set up.
    core.state.Tanks = std::vector<core::TankRecord>(1);
    core.state.TankCount = 0;
    questions.RowTankIndex.assign(static_cast<std::size_t>(rows) + 1, 0);

    // Tanks are numbered in the order in which their tags first occur; tags
    // compare as exact text.
    QHash<QString, int32_t> tankOfTag;
    for (int32_t r = 1; r <= rows; ++r) {
        const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
        // A tag seen before puts the row on that tank: rows tagged T1, T2, T1 give tanks 1, 2, 1.
        const auto found = tankOfTag.constFind(row.Tag);
        if (found != tankOfTag.cend()) {
            Startup(r, *found);
            continue;
        }
        core.state.TankCount = runtime::checkedInt16(static_cast<long long>(core.state.TankCount) + 1);
        core::TankRecord tank;
        tank.Name = row.Name;
        tank.Link2 = row.Link2;
        tank.Tag = row.Tag;
        tank.CompID = row.CompID;
        if (profile.levelRateForNewTanks) {
            // Every tank takes part in the level-rate filter unless a row
            // brings the rate from the outside system.
            tank.ComputeLevelRate = true;
            tank.LevelRate.Exist = true;
            tank.LevelRate.Value = 0;
            tank.SampleTime = 0;
            tank.LastSampleTime = 0;
            tank.FilteredLevel = 0;
        }
        core.state.Tanks->push_back(std::move(tank));
        // The tag is recorded after the push, so its number is the index of the record just added.
        tankOfTag.insert(row.Tag, core.state.TankCount);
        Startup(r, core.state.TankCount);
    }

    core.WriteLog(profile.tankSuccess + core.state.Section, 1);
}

// Text, tag, a colon and code are joined: text "Timeout ", tag T1 and code LV give "Timeout
// T1:LV", set on the slot and logged at level 3.
void OnlineServer::markSlotError(int32_t tank, core::Quantity quantity, const QString& text, const QString& code)
{
    core::TankRecord& t = core.tankAt(tank);
    const QString desc = text + t.Tag + QLatin1Char(':') + code;
    std::visit(
        [&](auto* slot) {
            slot->Error = true;
            slot->ErrorDesc = desc;
        },
        core::slot(t, quantity));
    core.WriteLog(desc, 3);
}

void OnlineServer::markRowError(int32_t row, const QString& text, Mark (*markOf)(const DataCode&))
{
    const int32_t tank = runtime::element(questions.RowTankIndex, row);
    const QString code = runtime::element(core.state.SDRows, row).DataCode;
    const DataCode* c = findDataCode(code);
    // A row whose data code is unknown, or whose code marks nothing, leaves every slot as it is;
    // Mark::Innage sends the error to the tank's Innage slot instead of the code's own slot.
    if (!c || markOf(*c) == Mark::None)
        return;
    markSlotError(tank, markOf(*c) == Mark::Innage ? core::Quantity::Innage : *c->slot, text, code);
}

// The number is a callable, called only for numeric slots, so a text slot never evaluates it.
void OnlineServer::storeSlotValue(int32_t tank, core::Quantity quantity, const QString& code,
                                  const std::function<double()>& number, const QString& text, bool level)
{
    const double sample = core::Core::sampleTime();
    core::TankRecord& t = core.tankAt(tank);
    std::visit(
        [&](auto* slot) {
            // A slot that no row set up ignores the reply.
            if (!slot->Exist)
                return;
            slot->Error = false;
            QString shown;
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::TextSlot>) {
                slot->Value = text;
                shown = text;
            } else {
                // Received 12.5 with gain 2 and offset 1 stores 26; the sample time taken before
                // the visit stamps the tank when this is a level.
                slot->Value = number() * slot->Gain + slot->Offset;
                if (level)
                    t.SampleTime = sample;
                // A level rate read from the outside system replaces the computed one.
                if (quantity == core::Quantity::LevelRate)
                    t.ComputeLevelRate = false;
                shown = runtime::numberText(slot->Value);
            }
            core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + shown, 3);
        },
        core::slot(t, quantity));
}

void OnlineServer::storeShipValue(int32_t tank, core::Ship ship, const QString& code, double received)
{
    core::TankRecord& t = core.tankAt(tank);
    if (!t.Innage.Exist)
        return;
    t.Innage.Error = false;
    // The one received number is scaled twice: by the Innage slot's gain and offset for the tank,
    // and by the ship value's own ones for ShipValuesIn.
    t.Innage.Value = received * t.Innage.Gain + t.Innage.Offset;
    core::ShipValue& v = core.state.ShipValuesIn[ship];
    v.Value = received * v.Gain + v.Offset;
    core.WriteLog(t.Tag + QLatin1Char(':') + code + QStringLiteral(": ") + runtime::numberText(t.Innage.Value), 3);
}

OnlineServer::RowSetup OnlineServer::beginRowSetup(int32_t row, int32_t tank)
{
    const core::SDRow& sd = runtime::element(core.state.SDRows, row);
    runtime::element(questions.RowTankIndex, row) = tank;
    const bool ignore = core.state.IgnoreGainAndOffset;
    RowSetup r;
    r.code = findDataCode(sd.DataCode);
    r.gain = ignore ? 1.0 : sd.Gain;
    r.offset = ignore ? 0.0 : sd.Offset;
    // A data code that is not found gives a null code and a read-only row.
    r.writable = r.code && r.code->direction == Direction::Write;
    return r;
}

// A ReplyFailed error ends the work without a trace; any other runtime::Error is logged and
// rethrown to the caller's error handling.
void OnlineServer::decoderTail(const std::function<void()>& work)
{
    try {
        work();
    } catch (const runtime::Error& e) {
        if (e.number() == runtime::err::ReplyFailed)
            return;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw;
    }
}

int32_t OnlineServer::beginQueries()
{
    // CommonData restarts with one unused entry, so CommonDataIndex never returns 0.
    core.state.CommonData = std::vector<core::CommonDataEntry>(1);
    const int32_t rows = core.state.SDRows.empty() ? 0 : static_cast<int32_t>(core.state.SDRows.size()) - 1;
    // With definition rows the table holds the unused entry 0 and query 1, and QueryCount is 1;
    // with none it holds only entry 0 and QueryCount is 0.
    questions.Queries.assign(rows > 0 ? 2 : 1, Query{});
    questions.QueryFirstRow.assign(questions.Queries.size(), 0);
    questions.QueryCount = rows > 0 ? 1 : 0;
    return rows;
}

// Query q takes its definition, number and last address from row r's links and starts with r as
// its first and only row.
void OnlineServer::startQuery(int32_t q, int32_t r)
{
    const core::SDRow& row = runtime::element(core.state.SDRows, r);
    Query& query = runtime::element(questions.Queries, q);
    query.Definition = row.Link1;
    query.Number = runtime::textToInt16(row.Link2);
    query.LastAddress = row.Link3;
    runtime::element(questions.QueryFirstRow, q) = r;
    query.Tag = row.Tag;
    query.DataCode = row.DataCode;
    query.RowCount = 1;
}

// Undoes the scaling of storeSlotValue: value 26, offset 1 and gain 2 give 12.5.
double unscaled(double value, double offset, double gain)
{
    // A double division by zero gives no error by itself; a gain of 0 is one.
    if (gain == 0.0)
        runtime::raise(runtime::err::DivisionByZero);
    return (value - offset) / gain;
}

int32_t OnlineServer::CommonDataIndex(int32_t key)
{
    // Raises while CommonData has not been created, as beginQueries does.
    if (!core.state.CommonData)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    std::vector<core::CommonDataEntry>& data = *core.state.CommonData;
    // Keys compare as numbers, whatever type a client gave an entry's key.
    for (std::size_t i = 1; i < data.size(); ++i) {
        const automation::Variant& type = data[i].Type;
        // An entry whose key is not numeric never matches, so a key of 1 stored as text is not
        // found.
        if (type.isNumeric() && type.toDouble() == static_cast<double>(key))
            return static_cast<int32_t>(i);
    }
    // An unknown key is appended with an empty value: on a fresh table key 1 gives index 1.
    data.push_back(core::CommonDataEntry{automation::Variant(key), automation::Variant()});
    return static_cast<int32_t>(data.size()) - 1;
}

} // namespace servers
