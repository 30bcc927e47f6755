// The XML result file of the shared Results object.
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "results/results.h"
#include "results/xml_writer.h"

namespace results {

using automation::DispatchPtr;
using automation::Variant;

namespace {

// One element line: its value is a member of an outside object (read by
// name, "a.b" reads b of the object that a gives) or one of the store's own.
struct Line {
    const char* element;
    const char* member; // nullptr: the store's own value
    // Index into values_, used only when member is null.
    std::size_t entry;
    // Decimals handed to XmlWriter::element with the value; the text lines use -1.
    int decimals;
    const char* unit;
};

// A line read from the store's own values_, located by a compile-time field index.
constexpr Line own(const char* element, std::size_t entry, int decimals, const char* unit)
{
    return {element, nullptr, entry, decimals, unit};
}

// A line read by name from the object handed to block; entry is unused.
constexpr Line outside(const char* element, const char* member, int decimals, const char* unit)
{
    return {element, member, 0, decimals, unit};
}

// Store values under short element names; GM, for one, carries GMtCorr and EDW carries DWT.
constexpr Line EquLines[] = {
    own("DF", field("DraftFP"), 2, "m"),     own("DM", field("DraftMS"), 2, "m"),
    own("DA", field("DraftAP"), 2, "m"),     own("TRIM", field("Trim"), 2, "m"),
    own("HEEL", field("Heel"), 2, "Deg"),    own("GM", field("GMtCorr"), 2, "m"),
    own("GMREQ", field("GMtReq"), 2, "m"),   own("GZMAX", field("GZMax"), 2, "m"),
    own("GZMAXANG", field("AngleMaxGZ"), 0, "Deg"), own("EDW", field("DWT"), 0, "t"),
};

// Read from the object in PredObjectPointer, except FGMREQ, which takes the store's own GMtReq.
constexpr Line FinEquLines[] = {
    outside("FDF", "DraftFwd", 2, "m"),      outside("FDM", "DraftMid", 2, "m"),
    outside("FDA", "DraftAft", 2, "m"),      outside("FTRIM", "Trim", 2, "m"),
    outside("FHEEL", "Heel", 2, "Deg"),      outside("FGM", "GMcorrected", 2, "m"),
    own("FGMREQ", field("GMtReq"), 2, "m"),  outside("FGZMAX", "GZmaxArm", 2, "m"),
    outside("FGZMAXANG", "GZmaxDeg", 0, "Deg"), outside("FDW", "DeadWeight", 0, "t"),
};

constexpr Line StressLines[] = {
    own("MAXBM", field("MaxBMPercent"), 0, "%"),
    own("MAXSF", field("MaxSFPercent"), 0, "%"),
};

// SHIPNAME and SERIAL are text, hence -1 decimals.
constexpr Line ShipInfoLines[] = {
    own("SHIPNAME", field("VesselName"), -1, ""), own("SERIAL", field("SerialNumber"), -1, ""),
    own("DISPL", field("Disp"), 0, "t"),          own("DW", field("DWT"), 0, "t"),
    own("SWD", field("SeaWaterDens"), 4, "t/m3"), own("PROPIM", field("PImm"), 0, "%"),
};

constexpr Line DwSumLines[] = {
    own("CARGO", field("Cargo_Weight"), 1, "t"),       own("BAL", field("Ballast_Weight"), 1, "t"),
    own("HFO", field("HeavyFuelOil_Weight"), 1, "t"),  own("DO", field("DieselOil_Weight"), 1, "t"),
    own("LO", field("LubOil_Weight"), 1, "t"),         own("FW", field("FreshWater_Weight"), 1, "t"),
    own("MISC", field("Misc_Weight"), 1, "t"),         own("PROV", field("ProvCrewStore_Weight"), 1, "t"),
};

// Names read from the object in EnviromentObjectPointer must match its members exactly as spelled;
// the objFourier lines read through a second object.
constexpr Line NavLines[] = {
    outside("HEADING", "CourceMeassuredMean", 0, "Deg"),
    outside("SPEED", "SpeedOverGroundMean", 2, "Kn"),
    outside("LONG", "LongitudeDegMean", 0, "Pos"),
    outside("LATT", "LattitudeDegMean", 0, "Pos"),
    outside("WINDDIR", "WindDirectionRel", 0, "Deg"),
    outside("WINDSPEED", "WindspeedRel", 1, "m/s"),
    outside("WAVEHIGHT", "WaveHight", 1, "m"),
    outside("WAVEDIR", "WaveDirection", 0, "Deg"),
    outside("WAVEPER", "WavePeriod", 1, "s"),
    outside("PPRPM", "Propeller1RPMMean", 1, "RPM"),
    outside("PSRPM", "Propeller2RPMMean", 1, "RPM"),
    outside("DEPTH", "Depth", 1, "m"),
    outside("TRIMMEA", "PitchMeassuredMean", 2, "m"),
    outside("HEELMEA", "HeelMeassuredMean", 2, "m"),
    outside("ROLLFMEA", "objFourier.MainFreq", 4, "Hz"),
    outside("SAMPTMEA", "objFourier.MeanSampTime", 4, "s"),
    outside("SIGNMEA", "objFourier.MeanSignal", 4, "Deg"),
};

// Error number raised with the message below when a step of a member path has no object.
constexpr int32_t ObjectNotSet = 91;

// Splits the path at dots and reads each name from the current object, taking every value but the
// last as the next object; for objFourier.MainFreq it reads objFourier from the given object, then
// MainFreq from that. A null object at any step, the first included, raises ObjectNotSet.
Variant readMember(DispatchPtr object, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('.'));
    for (qsizetype i = 0;; ++i) {
        if (!object)
            runtime::raise(ObjectNotSet, {}, QStringLiteral("Object variable or With block variable not set"));
        const Variant value = object->get(names.at(i));
        if (i == names.size() - 1)
            return value;
        object = value.toObject();
    }
}

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

} // namespace

void Results::createXmlStabResults(QString& resultFile, bool dqtTags, bool envTags, const QDateTime& now)
{
    // The default path reaches the caller too, because resultFile is a reference that callMember
    // copies back into the first argument.
    if (resultFile.isEmpty())
        resultFile = runtime::appInfo().path + QStringLiteral("/TWXResult.txt");

    XmlWriter xml;
    // Own lines ignore source, so the blocks without an outside object pass an empty one.
    auto write = [&](const Line& line, const DispatchPtr& source) {
        const Variant value = line.member ? readMember(source, text(line.member)) : values_.at(line.entry);
        xml.element(text(line.element), value, line.decimals, text(line.unit));
    };
    // Closing tags are the name with a leading slash, matching the literal tags written below.
    auto block = [&](const char* name, std::span<const Line> lines, const DispatchPtr& source = {}) {
        xml.tag(text(name));
        for (const Line& line : lines)
            write(line, source);
        xml.tag(QLatin1Char('/') + text(name));
    };

    xml.declaration();
    const QString stamp = runtime::formatDate(now, QStringLiteral("yy-mm-dd hh") + runtime::timeSeparator() + QStringLiteral("nn"));
    xml.tag(QStringLiteral("STAB lastupdated=\"%1\"").arg(stamp));

    xml.tag(QStringLiteral("DQT"));
    // A stored time of 0 is written as the text NA; any other as whole minutes.
    for (const auto& [element, entry] : {std::pair{"FINAL", field("DQTFinalStageTime")},
                                         std::pair{"ABANDOM", field("DQTAbondonTime")}}) {
        if (values_.at(entry).toDouble() == 0)
            xml.element(text(element), Variant(QStringLiteral("NA")), -1);
        else
            xml.element(text(element), values_.at(entry), 0, QStringLiteral("min"));
    }
    // DAMAGE stays NO unless DQT tags are wanted and compartments exist; then it becomes the
    // entries of the damaged compartments joined with no separator, and it is empty when none is
    // damaged. Flow is divided by 60, so a flow of 90 becomes the compartment code followed by
    // :1.5 m3/m.
    QString damage = QStringLiteral("NO");
    if (dqtTags && !compartments_.empty()) {
        damage.clear();
        // damageInfo_ is cleared only here, so when this branch is skipped DQTINFO repeats the
        // text of the last file that built it.
        damageInfo_.clear();
        for (const CompRecord& comp : compartments_) {
            if (!comp[compField("Damage")].toBool())
                continue;
            const QString flow = runtime::formatNumber(comp[compField("Flow")].toDouble() / 60, QStringLiteral("0.0"));
            damage += comp[compField("CompCode")].toString() + QLatin1Char(':') + flow + QStringLiteral(" m3/m");
            damageInfo_ += QStringLiteral("Water ingress in ") + comp[compField("CompName")].toString()
                + QLatin1Char(' ') + flow + QStringLiteral(" m3/m\r\n");
        }
    }
    xml.element(QStringLiteral("DAMAGE"), Variant(damage), -1);
    xml.element(QStringLiteral("FIRE"), Variant(QStringLiteral("NO")), -1);
    xml.tag(QStringLiteral("DQTmore"));
    xml.element(QStringLiteral("ADVISE"), values_.at(field("DQTAdvise")), -1);
    xml.element(QStringLiteral("BANNED"), values_.at(field("DQTBann")), -1);
    xml.element(QStringLiteral("DQTINFO"), Variant(damageInfo_), -1);
    xml.element(QStringLiteral("FINALMOM"), values_.at(field("DQTPredictedStabmom")), 0);
    xml.element(QStringLiteral("PRESENTMOM"), values_.at(field("DQTPresentStabmom")), 0);
    xml.tag(QStringLiteral("/DQTmore"));
    xml.tag(QStringLiteral("/DQT"));

    block("EQU", EquLines);
    // FINEQU is left out entirely unless DQT tags are wanted and PredObjectPointer holds an
    // object.
    const DispatchPtr predicted = values_.at(field("PredObjectPointer")).toObject();
    if (dqtTags && predicted)
        block("FINEQU", FinEquLines, predicted);
    block("STRESS", StressLines);
    block("SHIPINFO", ShipInfoLines);

    if (!compartments_.empty()) {
        xml.tag(QStringLiteral("TANKS"));
        for (const CompRecord& comp : compartments_) {
            // Compartments with weight 0 get no element; each other one becomes an element named
            // after its CompCode.
            if (comp[compField("Weight")].toDouble() == 0)
                continue;
            const QString code = comp[compField("CompCode")].toString();
            xml.tag(code);
            xml.element(QStringLiteral("Weight"), comp[compField("Weight")], 1, QStringLiteral("t"));
            xml.element(QStringLiteral("Flow"), comp[compField("Flow")], 1, QStringLiteral("m3h"));
            xml.element(QStringLiteral("Dens"), comp[compField("Density")], 4, QStringLiteral("tm3"));
            xml.element(QStringLiteral("Type"), comp[compField("ComptypeName")], -1);
            xml.tag(QLatin1Char('/') + code);
        }
        xml.tag(QStringLiteral("/TANKS"));
    }

    block("DWSUM", DwSumLines);
    const DispatchPtr environment = values_.at(field("EnviromentObjectPointer")).toObject();
    // NAV needs both envTags and a set EnviromentObjectPointer; an error while reading its members
    // stops the call here, before the file is touched.
    if (envTags && environment)
        block("NAV", NavLines, environment);
    xml.tag(QStringLiteral("/STAB"));

    // Only this step touches the file; everything above builds the text in memory.
    replaceFile(resultFile, xml.content());
}

} // namespace results
