// The results store's table and list members under any sequence of calls
// with any counts and any arrays (any lower bound, size and element types),
// through the same member tables and argument conversions that clients use.
// Every failure must be an automation error; none may crash, overflow or
// keep memory out of proportion to what was sent.
#include "fuzz_input.h"

#include "platform/automation/object.h"
#include "platform/runtime/error.h"
#include "results/res_main.h"
#include "results/results.h"

using namespace automation;

namespace {

Variant element(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return Variant(fuzz::edgyDouble(in));
    case 1: return Variant(fuzz::text(in, 12));
    case 2: return Variant(fuzz::edgyInt32(in));
    case 3: return Variant(in.ConsumeBool());
    case 4: return Variant();
    default: return Variant(in.ConsumeIntegralInRange<int32_t>(0, 4) * 10.0); // angles that match
    }
}

Variant array(FuzzedDataProvider& in)
{
    const uint16_t types[] = {code(VarType::R8), code(VarType::BStr), code(VarType::Variant), code(VarType::I4)};
    Array a{types[in.ConsumeIntegralInRange<std::size_t>(0, std::size(types) - 1)], fuzz::edgyInt32(in), {}};
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i)
        a.items.push_back(element(in));
    return Variant(std::move(a));
}

// Anything a client could pass where a number or an array is declared.
Variant argument(FuzzedDataProvider& in, bool wantArray)
{
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        return wantArray ? element(in) : array(in);
    return wantArray ? array(in) : element(in);
}

QString resultFile()
{
    return fuzz::scratchFolder().filePath(QStringLiteral("result.txt"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);
    results::storeState() = {};
    const std::shared_ptr<results::Results> store = results::sharedResults();

    const char* const methods[] = {
        "SetGZSplinedReadoutpoints", "SetGZCalculationAngles", "SetGZArms",  "GetGZArms",
        "SetGZAreas",                "GetGZAreas",             "SetExeededLoadLimitTanks",
        "GetExeededLoadLimitTank",   "SetStrData",             "GetStrData", "FM",
        "CompAdd",                   "CreateXMLStabResults",
    };
    for (int calls = 0; calls < 16 && in.remaining_bytes() > 0; ++calls) {
        const QString name = QString::fromLatin1(methods[in.ConsumeIntegralInRange<std::size_t>(0, std::size(methods) - 1)]);
        const Member* member = store->iface().byName(name, Method);
        std::vector<Variant> args;
        for (const Param& p : member->params) {
            if (p.type & ArrayFlag)
                args.push_back(argument(in, true));
            else if (p.type == code(VarType::I4) || p.type == code(VarType::I2))
                args.push_back(in.ConsumeIntegralInRange(0, 7) == 0 ? element(in) : Variant(fuzz::edgyInt32(in)));
            else
                args.push_back(element(in));
        }
        if (name == QLatin1String("CreateXMLStabResults"))
            args.at(0) = Variant(resultFile());
        try {
            store->invokeMember(*member, args);
        } catch (const runtime::Error&) {
        }
    }
    return 0;
}
