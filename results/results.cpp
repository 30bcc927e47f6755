#include "results/results.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "results/tallybox_library.h"

namespace results {

using automation::Array;
using automation::Variant;

namespace {

Variant initialValue(const Entry& e)
{
    switch (e.type) {
    case type::Bool: return Variant(false);
    case type::Long: return Variant(int32_t(0));
    case type::Dbl: return Variant(e.initial);
    case type::Text: return Variant(QString());
    default: return Variant(automation::DispatchPtr());
    }
}

// A new list with these bounds, every entry 0 or empty; a list without
// entries cannot be made.
Array boundedList(uint16_t elementType, int32_t lower, int64_t upper)
{
    if (upper < lower)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    const Variant blank = elementType == type::Text ? Variant(QString()) : Variant(0.0);
    return Array{elementType, lower, std::vector<Variant>(static_cast<std::size_t>(upper - lower + 1), blank)};
}

// Where each argument of CompAdd goes in a compartment record: the argument
// names are the record's property names.
constexpr auto CompAddTarget = [] {
    std::array<std::size_t, std::size(detail::CompAddArgs)> target{};
    for (std::size_t k = 0; k < target.size(); ++k)
        for (std::size_t f = 0; f < std::size(CompFields); ++f)
            if (CompFields[f].name == detail::CompAddArgs[k].name)
                target[k] = f;
    return target;
}();

} // namespace

Results::Results(const automation::ClassInfo& cls)
    : ServerObject(cls)
{
    values_.reserve(EntryCount);
    for (const Entry& e : ResultsTable)
        values_.push_back(initialValue(e));
}

Variant Results::callMember(const automation::Member& member, std::vector<Variant>& args)
{
    const std::size_t entry = resultsEntryAt(member.position);
    if (isProperty(ResultsTable[entry])) {
        // Stored and handed back as given; no property depends on another.
        if (member.kind == automation::PropertyGet)
            return values_[entry];
        values_[entry] = args.at(0);
        return {};
    }

    switch (member.dispId) {
    case methodId("SetStrData"): setStrData(args); break;
    case methodId("GetStrData"): getStrData(args); break;
    case methodId("CompAdd"): compAdd(args); break;
    case methodId("CreateXMLStabResults"): {
        QString file = args.at(0).toString();
        createXmlStabResults(file, args.at(1).toBool(), args.at(2).toBool(), QDateTime::currentDateTime());
        args[0] = Variant(file);
        break;
    }
    case methodId("FM"): return Variant(fm(args.at(0), args.at(1).toInt16()));
    case methodId("SetExeededLoadLimitTanks"): setExeededLoadLimitTanks(args); break;
    case methodId("GetExeededLoadLimitTank"): getExeededLoadLimitTank(args); break;
    // The events are signals on the bus: the listening clients get them
    // after this call has returned, never in the middle of it.
    case methodId("SendEventNewStressResults"): raiseEvent(QStringLiteral("NewStressResults")); break;
    case methodId("SendEventNewStabResults"): raiseEvent(QStringLiteral("NewStabResults")); break;
    case methodId("SetGZSplinedReadoutpoints"): setGZSplinedReadoutpoints(args); break;
    case methodId("SetGZCalculationAngles"): setGZCalculationAngles(args); break;
    case methodId("SetGZArms"): gzArm(args, true); break;
    case methodId("GetGZArms"): gzArm(args, false); break;
    case methodId("SetGZAreas"): gzArea(args, true); break;
    case methodId("GetGZAreas"): gzArea(args, false); break;
    }
    return {};
}

void Results::setStrData(std::vector<Variant>& args)
{
    const int32_t rop = args.at(0).toInt32();
    if (rop < 0 || rop > LastReadoutPoint)
        return;
    StrengthPoint& row = strength_[static_cast<std::size_t>(rop)];
    for (std::size_t k = 1; k < row.size(); ++k)
        row[k] = args.at(k + 1).toDouble();
    try {
        row[0] = runtime::textToDouble(args.at(1).toString());
    } catch (const runtime::Error&) {
        // A name that is no number leaves the row's name as it was.
    }
}

void Results::getStrData(std::vector<Variant>& args)
{
    const int32_t rop = args.at(0).toInt32();
    if (rop < 0 || rop > LastReadoutPoint)
        return;
    const StrengthPoint& row = strength_[static_cast<std::size_t>(rop)];
    args.at(1) = Variant(runtime::numberText(row[0]));
    for (std::size_t k = 1; k < row.size(); ++k)
        args.at(k + 1) = Variant(row[k]);
}

void Results::compAdd(std::vector<Variant>& args)
{
    const int32_t id = args.at(0).toInt32();
    auto it = compartmentIndex_.constFind(id);
    if (it == compartmentIndex_.constEnd()) {
        compartments_.push_back(newCompRecord());
        it = compartmentIndex_.insert(id, compartments_.size() - 1);
    }
    CompRecord& record = compartments_[*it];
    for (std::size_t k = 0; k < CompAddTarget.size(); ++k)
        record[CompAddTarget[k]] = args.at(k);
}

void Results::setExeededLoadLimitTanks(std::vector<Variant>& args)
{
    const int32_t count = args.at(0).toInt32();
    overLimitCount_ = count;
    if (count == 0)
        return; // the names of an earlier call stay, but are no longer handed out
    const Array& tanks = args.at(1).toArray();
    // The caller fills entries 0 to count - 1 of an array that ends at count;
    // the list keeps them from 1 and has one entry fewer than that array.
    overLimitTanks_ = boundedList(type::Text, 1, int64_t(tanks.upperBound()) - tanks.lowerBound);
    const int32_t shift = tanks.lowerBound != 1 ? 1 : 0;
    for (int64_t k = 0; k <= int64_t(count) - shift; ++k)
        overLimitTanks_.at(static_cast<int32_t>(k + shift)) = Variant(tanks.at(static_cast<int32_t>(k)).toString());
}

void Results::getExeededLoadLimitTank(std::vector<Variant>& args)
{
    if (overLimitCount_ != 0)
        args.at(1) = Variant(overLimitTanks_.at(args.at(0).toInt32()).toString());
}

void Results::setGZSplinedReadoutpoints(std::vector<Variant>& args)
{
    readoutCount_ = args.at(0).toInt32();
    const Array& angles = args.at(1).toArray();
    const Array fresh = boundedList(type::Dbl, angles.lowerBound, angles.upperBound());
    readoutAngles_ = fresh;
    readoutArms_ = fresh;
    readoutAreas_ = fresh;
    // Same bounds: entry k of one is entry k of the other.
    for (std::size_t k = 0; k < angles.items.size(); ++k)
        readoutAngles_.items[k] = Variant(angles.items[k].toDouble());
}

void Results::setGZCalculationAngles(std::vector<Variant>& args)
{
    calcAngleCount_ = args.at(0).toInt32();
    const Array& angles = args.at(1).toArray();
    // The count is the client's word: a list of that size is made only when
    // the array holds every angle it names, so a wrong count costs nothing
    // and leaves no list behind.
    calcAngles_ = Array{type::Dbl, 0, {}};
    if (calcAngleCount_ < 1 || angles.lowerBound > 0 || int64_t(angles.upperBound()) < int64_t(calcAngleCount_) - 1)
        runtime::raise(runtime::err::SubscriptOutOfRange);
    Array fresh = boundedList(type::Dbl, 0, int64_t(calcAngleCount_) - 1);
    for (int32_t i = 0; i < calcAngleCount_; ++i)
        fresh.at(i) = Variant(angles.at(i).toDouble());
    calcAngles_ = std::move(fresh);
}

void Results::gzArm(std::vector<Variant>& args, bool set)
{
    const double angle = args.at(0).toDouble();
    for (int32_t i = 0; i < readoutCount_; ++i) {
        if (readoutAngles_.at(i).toDouble() != angle)
            continue;
        if (set)
            readoutArms_.at(i) = Variant(args.at(1).toDouble());
        else
            args.at(1) = Variant(readoutArms_.at(i).toDouble());
        return;
    }
}

void Results::gzArea(std::vector<Variant>& args, bool set)
{
    const double angle = args.at(0).toDouble();
    for (int32_t i = 0; i < readoutCount_; ++i) {
        if (readoutAngles_.at(i).toDouble() != angle)
            continue;
        if (set)
            readoutAreas_.at(i) = Variant(args.at(1).toDouble());
        else
            args.at(1) = Variant(readoutAreas_.at(i).toDouble());
    }
}

double Results::fm(const Variant& value, int16_t numDec)
{
    // No message box: the store has no window, and a box would block every
    // client. The caller gets the error instead.
    try {
        double x = value.toDouble();
        if (numDec != -1) {
            if (numDec < 0)
                runtime::raise(runtime::err::InvalidCall);
            // "-0.00" reads as negative zero; the caller gets plain zero.
            x = runtime::textToDouble(
                    runtime::formatNumber(x, QStringLiteral("0.") + QString(numDec, QLatin1Char('0'))))
                + 0.0;
        }
        return x;
    } catch (const runtime::Error& e) {
        throw runtime::Error(e.number(), QStringLiteral("Error in FM ") + e.description());
    }
}

} // namespace results
