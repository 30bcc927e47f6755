/*
 * Builds, once and on first use, an automation library of four classes whose properties are
 * Doubles kept in memory. valueInterface turns a list of names into an interface of Let/Get pairs,
 * and creatable wraps such an interface into a class whose factory makes a ValueObject. A
 * ValueObject keeps one double per name and finds it from the member's position, so a Let and a
 * later Get of the same name meet on one slot. An interface with objFourier gives each of its
 * objects a Fourier object made in the constructor; the Fourier class itself has no factory.
 */
#include "tools/loadstandin/loadstandin_objects.h"

#include "platform/automation/object.h"

#include <QStringList>

namespace loadstandin {

using namespace automation;

namespace {

const QStringList PredictedNames{
    QStringLiteral("DraftFwd"), QStringLiteral("DraftMid"),    QStringLiteral("DraftAft"),
    QStringLiteral("Trim"),     QStringLiteral("Heel"),        QStringLiteral("GMcorrected"),
    QStringLiteral("GZmaxArm"), QStringLiteral("GZmaxDeg"),    QStringLiteral("DeadWeight"),
};

const QStringList EnvironmentNames{
    QStringLiteral("CourceMeassuredMean"), QStringLiteral("SpeedOverGroundMean"), QStringLiteral("LongitudeDegMean"),
    QStringLiteral("LattitudeDegMean"),    QStringLiteral("WindDirectionRel"),    QStringLiteral("WindspeedRel"),
    QStringLiteral("WaveHight"),           QStringLiteral("WaveDirection"),       QStringLiteral("WavePeriod"),
    QStringLiteral("Propeller1RPMMean"),   QStringLiteral("Propeller2RPMMean"),   QStringLiteral("Depth"),
    QStringLiteral("PitchMeassuredMean"),  QStringLiteral("HeelMeassuredMean"),
};

const QStringList FourierNames{QStringLiteral("MainFreq"), QStringLiteral("MeanSampTime"),
                               QStringLiteral("MeanSignal")};

const QString ObjFourier = QStringLiteral("objFourier");

// Double Let/Get pairs in the order of the names, then objFourier (a get)
// when the object has one.
Interface valueInterface(const QString& name, const QString& iid, const QStringList& names, bool withFourier)
{
    std::vector<Member> members;
    // Each name gets one DispID, shared by its Let and its Get, counting up from here, and
    // objFourier takes the next one. In the interface without WaveHight, every name after it gets
    // an ID one lower than in the full environment: WaveDirection moves from base + 7 to base + 6.
    int32_t id = 0x68030000;
    for (const QString& n : names) {
        // Positions are 1-based, odd for the Let and even for the Get. The third name gets 5 and
        // 6, which callMember maps back to slot (5 - 1) / 2 = 2 and (6 - 1) / 2 = 2.
        const int position = static_cast<int>(members.size()) + 1;
        members.push_back({position, id, n, PropertyPut, {{QStringLiteral("value"), code(VarType::R8), true}}, 0});
        members.push_back({position + 1, id, n, PropertyGet, {}, code(VarType::R8)});
        ++id;
    }
    if (withFourier)
        members.push_back({static_cast<int>(members.size()) + 1, id, ObjFourier, PropertyGet, {}, code(VarType::Dispatch)});
    return Interface(name, iid, std::move(members));
}

// Takes the list by value, so the shared name list is left as it is. Every copy of the name is
// removed, and a name that is absent changes nothing.
QStringList without(QStringList names, const QString& name)
{
    names.removeAll(name);
    return names;
}

const Interface& predictedInterface()
{
    // Function-local statics are built once, on first call, and live to program end. The classes
    // of library() keep only a pointer to their interface, so the interface must last that long.
    static const Interface i = valueInterface(QStringLiteral("_PredEquilibrium"),
                                              QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000001}"),
                                              PredictedNames, false);
    return i;
}

const Interface& environmentInterface()
{
    static const Interface i = valueInterface(QStringLiteral("_Environment"),
                                              QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000002}"),
                                              EnvironmentNames, true);
    return i;
}

const Interface& partialEnvironmentInterface()
{
    static const Interface i = valueInterface(QStringLiteral("_EnvironmentWithoutWaveHight"),
                                              QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000003}"),
                                              without(EnvironmentNames, QStringLiteral("WaveHight")), true);
    return i;
}

const Interface& fourierInterface()
{
    static const Interface i = valueInterface(QStringLiteral("_Fourier"),
                                              QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000004}"),
                                              FourierNames, false);
    return i;
}

class ValueObject : public ServerObject {
public:
    explicit ValueObject(const ClassInfo& cls)
        : ServerObject(cls)
        , values_(cls.iface->members().size(), 0.0)
    {
        // -1 means the interface has no objFourier, as with the predicted equilibrium. Otherwise
        // the Fourier class is looked up by name in the finished library.
        if (cls.iface->dispIdOf(ObjFourier) != -1)
            fourier_ = makeObject<ValueObject>(*library().classByName(QStringLiteral("Fourier")));
    }

    Variant callMember(const Member& member, std::vector<Variant>& args) override
    {
        // objFourier is checked by name before any slot lookup, because its position lies past the
        // Let/Get pairs. Every call hands out the same Fourier object, so values set on it stay.
        if (member.name == ObjFourier)
            return Variant(DispatchPtr(fourier_));
        // Both members of a pair land on one slot. A Let stores its first argument as a double and
        // returns an empty Variant; any other member reads the slot, which starts at 0.0.
        double& value = values_.at(static_cast<std::size_t>(member.position - 1) / 2);
        if (member.kind == PropertyPut) {
            value = args.at(0).toDouble();
            return {};
        }
        return Variant(value);
    }

private:
    std::vector<double> values_;
    std::shared_ptr<ValueObject> fourier_;
};

// The factory captures the class name and looks the class up in library() only when an object is
// made. Looking it up here would not work, because creatable runs while that library is still
// being built.
ClassInfo creatable(const QString& name, const QString& clsid, const Interface& iface)
{
    return ClassInfo{name, clsid, QStringLiteral("LoadStandIn.") + name, true, &iface, nullptr, [name] {
                         return std::shared_ptr<ServerObject>(makeObject<ValueObject>(*library().classByName(name)));
                     }};
}

} // namespace

const Library& library()
{
    static const Library lib = [] {
        Library l;
        l.name = QStringLiteral("LoadStandIn");
        l.libid = QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000000}");
        l.classes.push_back(creatable(QStringLiteral("PredEquilibrium"),
                                      QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000011}"), predictedInterface()));
        l.classes.push_back(creatable(QStringLiteral("Environment"),
                                      QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000012}"),
                                      environmentInterface()));
        l.classes.push_back(creatable(QStringLiteral("EnvironmentWithoutWaveHight"),
                                      QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000013}"),
                                      partialEnvironmentInterface()));
        // Fourier is registered with an empty ProgID, with false where the other classes have
        // true, and with no factory. Its objects come only from an environment's objFourier.
        l.classes.push_back(ClassInfo{QStringLiteral("Fourier"), QStringLiteral("{6C3B2A10-5E1D-4F7A-9B00-000000000014}"),
                                      QString(), false, &fourierInterface(), nullptr, nullptr});
        return l;
    }();
    return lib;
}

} // namespace loadstandin
