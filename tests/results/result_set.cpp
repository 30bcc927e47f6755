/*
 * Builds the fixed result set that the result-file tests write and compare. fill puts the scalar
 * results and compartments through the Dispatch put and call members, while fillPredicted and
 * fillEnvironment fill the two objects the writer reads from. FakeObject keeps every value put
 * under a case-insensitive name and hands it back on any other call. crlfLines and expectedLines
 * turn the written and the expected files into line lists, which sameLines compares line by line,
 * reporting the first difference. fillEnvironment needs objFourier to be put already, as
 * fakeEnvironment does.
 */
#include "tests/results/result_set.h"

#include "platform/runtime/error.h"

#include <QFile>

namespace resultset {

using automation::Variant;

namespace {

Variant text(const char* s)
{
    return Variant(QString::fromUtf8(s));
}

// Calls CompAdd with its ten arguments in the member's order: id, code, name, level, flow, weight,
// density, type, type name and damage.
void compAdd(automation::Dispatch& results, int32_t id, const char* code, const char* name, double level,
             double flow, double weight, double density, int32_t type, const char* typeName, bool damage)
{
    results.call(QStringLiteral("CompAdd"), {Variant(id), text(code), text(name), Variant(level), Variant(flow),
                                             Variant(weight), Variant(density), Variant(type), text(typeName),
                                             Variant(damage)});
}

} // namespace

void fill(automation::Dispatch& results)
{
    // Several texts hold &, < and >, characters that have a meaning in XML markup, so the expected
    // files fix how the writer puts them out.
    const std::pair<const char*, Variant> values[] = {
        {"SerialNumber", text("TB-0042")},
        {"VesselName", text("Tally & Sons")},
        {"DQTPresentStabmom", Variant(12345.6)},
        {"DQTPredictedStabmom", Variant(-2500.4)},
        {"DQTAdvise", text("Keep GM > 0.15 m")},
        {"DQTBann", text("Ballast pumps <P&S>")},
        {"DQTFinalStageTime", Variant(12.6)},
        {"DQTAbondonTime", Variant(0.0)},
        {"DraftFP", Variant(7.456)},
        {"DraftMS", Variant(7.8)},
        {"DraftAP", Variant(8.125)},
        {"Trim", Variant(-0.669)},
        {"Heel", Variant(-1.234)},
        {"GMtCorr", Variant(1.875)},
        {"GMtReq", Variant(0.15)},
        {"GZMax", Variant(0.834)},
        {"AngleMaxGZ", Variant(34.5)},
        {"DWT", Variant(45210.7)},
        {"MaxBMPercent", Variant(78.6)},
        {"MaxSFPercent", Variant(64.2)},
        {"Disp", Variant(61234.5)},
        {"SeaWaterDens", Variant(1.025)},
        {"PImm", Variant(12.3)},
        {"Cargo_Weight", Variant(38000.0)},
        {"Ballast_Weight", Variant(2500.55)},
        {"HeavyFuelOil_Weight", Variant(1800.04)},
        {"DieselOil_Weight", Variant(210.5)},
        {"LubOil_Weight", Variant(35.25)},
        {"FreshWater_Weight", Variant(320.0)},
        {"Misc_Weight", Variant(12.75)},
        {"ProvCrewStore_Weight", Variant(8.0)},
        // stored only, not in the file
        {"Cargo_LCGMom", Variant(123456.0)},
        {"HasDraftFP", Variant(true)},
    };
    for (const auto& [name, value] : values)
        results.put(QString::fromLatin1(name), value);

    // An earlier condition first; compartment 7 then changes in its place.
    compAdd(results, 7, "WB1", "Water ballast 1", 3.2, 45, 100, 1.025, 2, "Ballast", false);
    compAdd(results, 3, "FP", "Fore peak", 0, 30, 0, 1.025, 2, "Ballast", true);
    compAdd(results, 12, "HFO2", "Heavy fuel oil 2", 5.5, 0, 812.46, 0.9912, 4, "Fuel oil", false);
    // Same id 7: the record keeps its first place but takes these values, so WB1 is written
    // damaged, with flow 90 and weight 250.25.
    compAdd(results, 7, "WB1", "Water ballast 1", 6.4, 90, 250.25, 1.025, 2, "Ballast", true);
}

void fillPredicted(automation::Dispatch& predicted)
{
    const std::pair<const char*, double> values[] = {
        {"DraftFwd", 7.1}, {"DraftMid", 7.6},     {"DraftAft", 8.05},     {"Trim", -0.95},      {"Heel", 2.5},
        {"GMcorrected", 1.6}, {"GZmaxArm", 0.71}, {"GZmaxDeg", 31.2},     {"DeadWeight", 45300.0},
    };
    for (const auto& [name, value] : values)
        predicted.put(QString::fromLatin1(name), Variant(value));
}

void fillEnvironment(automation::Dispatch& environment, const QStringList& skip)
{
    const std::pair<const char*, double> values[] = {
        {"CourceMeassuredMean", 271.6}, {"SpeedOverGroundMean", 14.256}, {"LongitudeDegMean", 10.7},
        {"LattitudeDegMean", 57.3},     {"WindDirectionRel", 45.0},      {"WindspeedRel", 12.34},
        {"WaveHight", 2.25},            {"WaveDirection", 300.4},        {"WavePeriod", 7.85},
        {"Propeller1RPMMean", 95.44},   {"Propeller2RPMMean", 95.46},    {"Depth", 48.2},
        {"PitchMeassuredMean", 0.125},  {"HeelMeassuredMean", -0.5},
    };
    // Skipped names are never put, so reading them later raises NotSupported, just as after
    // removing them.
    for (const auto& [name, value] : values)
        if (!skip.contains(QString::fromLatin1(name)))
            environment.put(QString::fromLatin1(name), Variant(value));
    // objFourier must already be on the object; on a FakeObject without it, the read raises
    // NotSupported.
    automation::DispatchPtr fourier = environment.get(QStringLiteral("objFourier")).toObject();
    fourier->put(QStringLiteral("MainFreq"), Variant(0.0833));
    fourier->put(QStringLiteral("MeanSampTime"), Variant(0.5));
    fourier->put(QStringLiteral("MeanSignal"), Variant(1.23456));
}

QDateTime fixedTime()
{
    return QDateTime(QDate(2024, 3, 7), QTime(14, 5, 31));
}

// Example: "a\r\nb\r\n" splits into a, b and an empty piece, and the empty piece after the last CR
// LF is dropped; text without a final CR LF, or with an LF left once all CR LF pairs are removed,
// gives an empty list.
QStringList crlfLines(const QByteArray& content)
{
    const QString text = QString::fromUtf8(content);
    if (!text.endsWith(QStringLiteral("\r\n")) || QString(text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')))
        return {};
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

QStringList expectedLines(const QString& name)
{
    // RESULTS_TEST_DATA must be a string literal naming the folder of expected files, since it is
    // joined to "/" at compile time.
    QFile f(QStringLiteral(RESULTS_TEST_DATA "/") + name);
    // A file that cannot be opened gives a one-line list naming it, so the following sameLines
    // fails with that name in its message.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + f.fileName()};
    // An element whose value holds line breaks spans several lines; the
    // breaks inside it are CR LF as well.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The final LF of the file leaves an empty last piece, which is dropped; a file without a
    // final LF keeps all its lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

::testing::AssertionResult sameLines(const QStringList& actual, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        // value() gives an empty text past the end, so the size checks are needed: actual "a" plus
        // an empty line against expected "a" alone would otherwise pass at the second line.
        if (actual.value(i) != expected.value(i) || i >= actual.size() || i >= expected.size())
            return ::testing::AssertionFailure()
                << "line " << i + 1 << " of " << actual.size() << " is \"" << actual.value(i).toStdString()
                << "\", expected \"" << expected.value(i).toStdString() << "\" (of " << expected.size() << ")";
    }
    return ::testing::AssertionSuccess();
}

// A put or put-by-reference stores its last argument, the value, under the lower-cased name; every
// other call, method calls included, reads that name, and a name never put raises NotSupported.
Variant FakeObject::invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args)
{
    if ((kinds & (automation::PropertyPut | automation::PropertyPutRef)) && !args.empty()) {
        values_.insert(name.toLower(), args.back());
        return {};
    }
    auto it = values_.constFind(name.toLower());
    if (it == values_.constEnd())
        runtime::raise(runtime::err::NotSupported, QStringLiteral("FakeObject"));
    return *it;
}

std::shared_ptr<FakeObject> fakeEnvironment()
{
    auto environment = std::make_shared<FakeObject>();
    environment->put(QStringLiteral("objFourier"), Variant(automation::DispatchPtr(std::make_shared<FakeObject>())));
    return environment;
}

} // namespace resultset
