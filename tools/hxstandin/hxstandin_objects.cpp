#include "tools/hxstandin/hxstandin_objects.h"

#include "platform/automation/object.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <map>

namespace hxstandin {

using namespace automation;

namespace {

// VARTYPE codes for the interface tables; None is the return code of members that return nothing.
constexpr uint16_t Long = code(VarType::I4);
constexpr uint16_t Dbl = code(VarType::R8);
constexpr uint16_t Text = code(VarType::BStr);
constexpr uint16_t Flag = code(VarType::Bool);
constexpr uint16_t Object = code(VarType::Dispatch);
constexpr uint16_t None = code(VarType::Empty);

struct Point {
    QString name;
    double sf = 0, bm = 0, sfperc = 0, bmperc = 0;
};

// What the loading program holds and the test controls set.
struct Staged {
    // Keyed by ROP, so staging a ROP again replaces its point, and points are handed over in
    // ascending ROP order.
    std::map<int32_t, Point> points;
    bool hasSF = true;
    int32_t calls = 0;
    bool fail = false;
    int32_t delayMs = 0;
    bool resultsNothing = false;
    // Null until the first hand-over; resetting it makes the next hand-over create the store and
    // fetch ResObj again.
    std::shared_ptr<Proxy> store; // the results store's ResMain, kept once made
    DispatchPtr results;          // and its ResObj
};

Staged& staged()
{
    // One Staged per process, shared by every object this file makes.
    static Staged s;
    return s;
}

std::vector<Param> params(std::initializer_list<std::pair<const char*, uint16_t>> list)
{
    std::vector<Param> out;
    for (const auto& [name, type] : list)
        out.push_back({QString::fromLatin1(name), type, false});
    return out;
}

const Interface& hxInterface()
{
    // HasSF has a put and a get entry with the same DISPID; Hx::callMember tells them apart by
    // member kind.
    static const Interface i(
        QStringLiteral("_clsHX"), QStringLiteral("{7D4C3B21-6F2E-4A8B-8C11-000000000001}"),
        {
            {1, 0x68030000, QStringLiteral("Results"), PropertyGet, {}, Object},
            {2, 0x60030001, QStringLiteral("StagePoint"), Method,
             params({{"ROP", Long}, {"RopName", Text}, {"SF", Dbl}, {"BM", Dbl}, {"SFperc", Dbl}, {"BMper", Dbl}}), None},
            {3, 0x68030002, QStringLiteral("HasSF"), PropertyPut, params({{"value", Flag}}), None},
            {4, 0x68030002, QStringLiteral("HasSF"), PropertyGet, {}, Flag},
            {5, 0x68030003, QStringLiteral("SetTallyboxCalls"), PropertyGet, {}, Long},
            {6, 0x68030004, QStringLiteral("FailSetTallybox"), PropertyPut, params({{"value", Flag}}), None},
            {7, 0x68030005, QStringLiteral("DelayMs"), PropertyPut, params({{"value", Long}}), None},
            {8, 0x68030006, QStringLiteral("ResultsNothing"), PropertyPut, params({{"value", Flag}}), None},
        });
    return i;
}

const Interface& resultsInterface()
{
    static const Interface i(QStringLiteral("_Results"), QStringLiteral("{7D4C3B21-6F2E-4A8B-8C11-000000000002}"),
                             {{1, 0x60030000, QStringLiteral("SetTallybox"), Method, {}, None}});
    return i;
}

// Waits while serving calls, as the loading program does while it works.
void serveFor(int ms)
{
    // A zero or negative delay returns at once, without a nested loop.
    if (ms <= 0)
        return;
    // The nested loop keeps serving incoming calls until the single-shot timer quits it after ms
    // milliseconds.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Results : public ServerObject {
public:
    using ServerObject::ServerObject;

    Variant callMember(const Member&, std::vector<Variant>&) override
    {
        Staged& s = staged();
        // Counted before the delay and the failure switch, so failed and delayed calls show in
        // SetTallyboxCalls too.
        ++s.calls;
        serveFor(s.delayMs);
        if (s.fail)
            runtime::raise(runtime::err::AutomationError, QStringLiteral("clsHX"), QStringLiteral("SetTallybox failed"));
        // A results store that has gone (ended, restarted) fails the hand-over:
        // it is made again, once. A loading program holds its objects and
        // asks nobody whether they are still there before it calls them.
        try {
            handOver(s);
        } catch (const runtime::Error&) {
            // A failure with no store held, such as Proxy::create itself failing, goes to the
            // caller; otherwise the store is dropped and the hand-over tried once more, whose
            // failure also goes to the caller.
            if (!s.store)
                throw;
            s.store.reset();
            handOver(s);
        }
        return {};
    }

private:
    // Hands every staged point and HasSF over, as the loading program hands
    // over its latest results at every call.
    static void handOver(Staged& s)
    {
        if (!s.store) {
            s.store = Proxy::create(QStringLiteral("Tallybox.ResMain"));
            s.results = s.store->get(QStringLiteral("ResObj")).toObject();
        }
        for (const auto& [rop, p] : s.points) {
            // Ten arguments: ROP, name, SF, BM, the two percentages, then four zeros.
            std::vector<Variant> args{Variant(rop),      Variant(p.name),     Variant(p.sf),  Variant(p.bm),
                                      Variant(p.sfperc), Variant(p.bmperc),   Variant(0.0),   Variant(0.0),
                                      Variant(0.0),      Variant(0.0)};
            s.results->invoke(QStringLiteral("SetStrData"), Method, args);
        }
        // HasSF goes once per call, after all points.
        s.results->put(QStringLiteral("HasSF"), Variant(s.hasSF));
    }
};

class Hx : public ServerObject {
public:
    using ServerObject::ServerObject;

    Variant callMember(const Member& m, std::vector<Variant>& args) override
    {
        Staged& s = staged();
        if (m.name == QLatin1String("Results")) {
            // An empty dispatch pointer, in place of the Results object.
            if (s.resultsNothing)
                return Variant(DispatchPtr());
            // Made on first request and handed out again after, so callers share one Results and
            // its store.
            if (!results_)
                results_ = makeObject<Results>(*library().classByName(QStringLiteral("Results")));
            return Variant(DispatchPtr(results_));
        }
        if (m.name == QLatin1String("StagePoint")) {
            // The ROP is read as a double and truncated to int32; arguments 1 to 5 fill name, SF,
            // BM, SFperc and BMperc.
            s.points[int32_t(args.at(0).toDouble())] =
                Point{args.at(1).toString(), args.at(2).toDouble(), args.at(3).toDouble(), args.at(4).toDouble(),
                      args.at(5).toDouble()};
            return {};
        }
        if (m.name == QLatin1String("HasSF")) {
            if (m.kind == PropertyGet)
                return Variant(s.hasSF);
            s.hasSF = args.at(0).toBool();
            return {};
        }
        if (m.name == QLatin1String("SetTallyboxCalls"))
            return Variant(s.calls);
        // These put-only switches, like any member not named above, return an empty variant.
        if (m.name == QLatin1String("FailSetTallybox"))
            s.fail = args.at(0).toBool();
        else if (m.name == QLatin1String("DelayMs"))
            s.delayMs = int32_t(args.at(0).toDouble());
        else if (m.name == QLatin1String("ResultsNothing"))
            s.resultsNothing = args.at(0).toBool();
        return {};
    }

private:
    std::shared_ptr<Results> results_;
};

} // namespace

const Library& library()
{
    // Built once on first use; the clsHX factory looks its class up through library(), which runs
    // only when an object is made, after lib exists.
    static const Library lib = [] {
        Library l;
        l.name = QStringLiteral("HxStandIn");
        l.libid = QStringLiteral("{7D4C3B21-6F2E-4A8B-8C11-000000000000}");
        // One clsHX per process: every client shares the loading program.
        l.classes.push_back(ClassInfo{QStringLiteral("clsHX"), QStringLiteral("{7D4C3B21-6F2E-4A8B-8C11-000000000011}"),
                                      QStringLiteral("clsHX"), true, &hxInterface(), nullptr, [] {
                                          // The static pointer keeps one Hx for the whole process,
                                          // so every creation returns the same object.
                                          static std::shared_ptr<Hx> one;
                                          if (!one)
                                              one = makeObject<Hx>(*library().classByName(QStringLiteral("clsHX")));
                                          return std::shared_ptr<ServerObject>(one);
                                      }});
        // Results is listed with no factory; its objects are made by Hx's Results member.
        l.classes.push_back(ClassInfo{QStringLiteral("Results"), QStringLiteral("{7D4C3B21-6F2E-4A8B-8C11-000000000012}"),
                                      QString(), false, &resultsInterface(), nullptr, nullptr});
        return l;
    }();
    return lib;
}

} // namespace hxstandin
