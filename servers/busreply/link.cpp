// The link to the loading program (its clsHX object) and the results store
// (Tallybox.ResMain), and the strength values of the used read-out points.

#include "servers/busreply/busreply.h"

#include "platform/automation/proxy.h"
#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

namespace busreply {

using servers::busreply::frameNumber;
using servers::busreply::isStrengthCode;

namespace {

constexpr int32_t MissingFrame = 8999;
constexpr int32_t StrengthPoints = 100;
constexpr int StartCallTimeout = 120000;
const QString LinkFailed = QStringLiteral("Failed to make Tallybox object");

// Calls on a proxy wait at most `ms`; other objects answer at once.
void limitCalls(const automation::DispatchPtr& object, int ms)
{
    if (auto* proxy = dynamic_cast<automation::Proxy*>(object.get()))
        proxy->setTimeout(ms);
}

// The process that served the object has left the bus: the object is gone
// for good (a new process gets a new name). Objects in this process stay.
bool serverGone(const automation::DispatchPtr& object)
{
    auto* proxy = dynamic_cast<automation::Proxy*>(object.get());
    return proxy && proxy->bus() && !proxy->bus()->nameHasOwner(proxy->service());
}

} // namespace

automation::DispatchPtr BusreplyServer::required(const automation::DispatchPtr& object)
{
    if (!object)
        runtime::raise(runtime::err::ObjectRequired);
    return object;
}

void StrengthLists::resize(std::size_t points)
{
    const std::size_t n = points + 1;
    Name.assign(n, QString());
    for (std::vector<double>* list : values())
        list->assign(n, 0.0);
}

void StrengthLists::set(std::size_t k, const StrengthPoint& point)
{
    runtime::element(Name, int32_t(k)) = point.name;
    const auto lists = values();
    for (std::size_t i = 0; i < lists.size(); ++i)
        runtime::element(*lists[i], int32_t(k)) = point.values[i];
}

void BusreplyServer::InitiateOnlineObject()
{
    core.state.Section = QStringLiteral("InitiateOnlineObject");
    const quint64 start = startCount();
    // An object whose process has gone is created again; one that only
    // failed a call is kept.
    if (LoadingProgram && serverGone(LoadingProgram)) {
        LoadingResults.reset();
        LoadingProgram.reset();
    }
    if (StoreMain && serverGone(StoreMain)) {
        StoreResults.reset();
        StoreMain.reset();
    }
    // Creates the class of the ProgID and reads its object member. Each call
    // waits serving client calls: both are kept together, and only when no
    // start-up ran meanwhile (false then), so that a start inside the read
    // finds neither and makes its own.
    const auto make = [&](const QString& progId, const QString& member, automation::DispatchPtr& main,
                          automation::DispatchPtr& object) {
        const automation::DispatchPtr made = createObject(progId);
        if (superseded(start))
            return false;
        automation::DispatchPtr got;
        if (made) {
            got = made->get(member).toObject();
            if (superseded(start))
                return false;
        }
        main = made;
        object = got;
        return true;
    };
    try {
        if (!LoadingProgram) {
            if (!make(QStringLiteral("clsHX"), QStringLiteral("Results"), LoadingProgram, LoadingResults))
                return;
            if (LoadingProgram) {
                if (!LoadingResults)
                    runtime::raise(runtime::err::ObjectRequired);
                core.WriteLog(QStringLiteral("Made TRIMWRIGHT object"), 3);
            }
        }
        if (!StoreMain) {
            if (!make(QStringLiteral("Tallybox.ResMain"), QStringLiteral("ResObj"), StoreMain, StoreResults))
                return;
            if (StoreMain)
                core.WriteLog(QStringLiteral("Made Tallybox object"), 3);
        }
        if (!SetTallyboxDone && StoreResults) {
            const bool linked = SetTallybox();
            if (superseded(start))
                return;
            if (!linked) {
                core.WriteLog(QStringLiteral("Could not set up communication"), 1);
                runtime::raise(MissingFrame, core.state.Section, QStringLiteral("Could not set up communication"));
            }
            SetTallyboxDone = true;
        }
        core.WriteLog(QStringLiteral("Finishing: ") + core.state.Section, 3);
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        // A start-up that ran during the failed call has made its own link.
        if (superseded(start))
            return;
        core.state.OnlineError = true;
        core.state.OnlineErrorDescription = LinkFailed;
        core.WriteLog(QStringLiteral("Error in: ") + core.state.Section, 1);
        core.WriteLog(LinkFailed, 1);
        form().setVerify(LinkFailed);
        SetTallyboxDone = false;
        StoreResults.reset();
        StoreMain.reset();
        // The loading program's objects stay: a missing frame or a busy
        // loading program says nothing against them.
    }
}

bool BusreplyServer::SetTallybox()
{
    const quint64 start = startCount();
    try {
        if (!StrengthRows)
            return true;
        const automation::DispatchPtr loading = required(LoadingResults);
        const automation::DispatchPtr store = required(StoreResults);
        limitCalls(loading, StartCallTimeout);
        limitCalls(store, StartCallTimeout);
        // Whenever a start-up ran during a call, that start has built the
        // link anew: nothing here is stored over it.
        loading->call(QStringLiteral("SetTallybox"));
        if (superseded(start))
            return true;

        const int32_t rows = core.state.SDRowCount;
        RowStrengthPoint.assign(std::size_t(rows) + 1, 0);
        std::vector<QString> names(StrengthPoints + 1);
        std::vector<int> marks(StrengthPoints + 1, 0);
        Strength.resize(1);
        logStrengthHeader();
        for (int32_t i = 1; i <= StrengthPoints; ++i) {
            const StrengthPoint point = readStrengthPoint(store, i);
            if (superseded(start))
                return true;
            Strength.set(1, point);
            names[std::size_t(i)] = point.name;
            logStrengthPoint(1);
            marks[std::size_t(i)] = -1;
        }
        for (int32_t r = 1; r <= rows; ++r) {
            const core::SDRow& row = runtime::element(core.state.SDRows, r);
            if (!isStrengthCode(row.DataCode))
                continue;
            const QString frame = frameNumber(row.Tag);
            int32_t found = 0;
            for (int32_t i = 1; i <= StrengthPoints && !found; ++i)
                if (names[std::size_t(i)] == frame)
                    found = i;
            if (!found) {
                const QString text = QStringLiteral("Frame ") + frame + QStringLiteral(" not found in TRIMWRIGHT");
                form().setVerify(text);
                core.WriteLog(text, 3);
                runtime::raise(MissingFrame, core.state.Section, text);
            }
            marks[std::size_t(found)] = 1;
        }
        StrengthPointCount = 0;
        StrengthPointIndex.assign(1, 0);
        for (int32_t i = 1; i <= StrengthPoints; ++i)
            if (marks[std::size_t(i)] == 1) {
                ++StrengthPointCount;
                StrengthPointIndex.push_back(i);
            }
        for (int32_t r = 1; r <= rows; ++r) {
            const core::SDRow& row = runtime::element(core.state.SDRows, r);
            if (!isStrengthCode(row.DataCode))
                continue;
            const QString frame = frameNumber(row.Tag);
            for (int32_t k = 1; k <= StrengthPointCount; ++k)
                if (names[std::size_t(StrengthPointIndex[std::size_t(k)])] == frame) {
                    RowStrengthPoint[std::size_t(r)] = k;
                    break;
                }
        }
        Strength.resize(std::size_t(StrengthPointCount));
        logStrengthHeader();
        for (int32_t k = 1; k <= StrengthPointCount; ++k) {
            const StrengthPoint point = readStrengthPoint(store, StrengthPointIndex[std::size_t(k)]);
            if (superseded(start))
                return true;
            Strength.set(std::size_t(k), point);
            logStrengthPoint(std::size_t(k));
        }
        return true;
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        if (superseded(start))
            return true;
        const runtime::Error e = runtime::toError(std::current_exception());
        core.WriteLog(QStringLiteral("Error in: ") + core.state.Section, 1);
        if (e.number() == MissingFrame)
            return false;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw e;
    }
}

StrengthPoint BusreplyServer::readStrengthPoint(const automation::DispatchPtr& store, int32_t point)
{
    std::vector<automation::Variant> args{automation::Variant(point), automation::Variant(QString())};
    args.resize(10, automation::Variant(0.0));
    store->invoke(QStringLiteral("GetStrData"), automation::Method, args);
    StrengthPoint p;
    p.name = args[1].toString();
    for (std::size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = args[i + 2].toDouble();
    return p;
}

void BusreplyServer::logStrengthHeader()
{
    core.WriteLog(QStringLiteral("StressROP,SF,BM,SFperc,BMperc,SFlimitpositive,SFlimitnegative,BMlimithogging,BMlimitsagging"), 3);
}

void BusreplyServer::logStrengthPoint(std::size_t k)
{
    auto whole = [](double v) { return runtime::formatNumber(v, QStringLiteral("#0")); };
    auto tenth = [](double v) { return runtime::formatNumber(v, QStringLiteral("#0.0")); };
    const QStringList parts{Strength.Name[k],          whole(Strength.SF[k]),       whole(Strength.BM[k]),
                            tenth(Strength.SFperc[k]), tenth(Strength.BMperc[k]),   whole(Strength.SFlimpos[k]),
                            whole(Strength.SFlimneg[k]), whole(Strength.BMlimpos[k]), whole(Strength.BMlimneg[k])};
    core.WriteLog(parts.join(QLatin1Char(',')), 3);
}

bool BusreplyServer::refreshStrength()
{
    if (!StrengthRows || !SetTallyboxDone)
        return true;
    const quint64 start = startCount();
    // The calls below serve client calls while they wait, and a start-up
    // among them rebuilds the lists.
    const automation::DispatchPtr loading = required(LoadingResults);
    const automation::DispatchPtr store = required(StoreResults);
    std::vector<int32_t> points;
    for (int32_t k = 1; k <= StrengthPointCount; ++k)
        points.push_back(runtime::element(StrengthPointIndex, k));
    limitCalls(loading, QuestionCallTimeout);
    limitCalls(store, QuestionCallTimeout);
    // A failed call costs this question only: the next one tries again.
    loading->call(QStringLiteral("SetTallybox"));
    if (superseded(start))
        return false;
    logStrengthHeader();
    for (std::size_t k = 1; k <= points.size(); ++k) {
        const StrengthPoint point = readStrengthPoint(store, points[k - 1]);
        if (superseded(start))
            return false;
        Strength.set(k, point);
        logStrengthPoint(k);
    }
    return true;
}

} // namespace busreply
