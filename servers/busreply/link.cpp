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
const QString LinkFailed = QStringLiteral("Failed to make Tallybox object");

// Calls on a proxy wait at most `ms`; other objects answer at once.
void limitCalls(const automation::DispatchPtr& object, int ms)
{
    if (auto* proxy = dynamic_cast<automation::Proxy*>(object.get()))
        proxy->setTimeout(ms);
}

} // namespace

void StrengthLists::resize(std::size_t points)
{
    const std::size_t n = points + 1;
    Name.assign(n, QString());
    for (auto* list : {&SF, &BM, &SFperc, &BMperc, &SFlimpos, &SFlimneg, &BMlimpos, &BMlimneg})
        list->assign(n, 0.0);
}

void BusreplyServer::InitiateOnlineObject()
{
    core.state.Section = QStringLiteral("InitiateOnlineObject");
    try {
        if (!LoadingProgram) {
            LoadingProgram = createObject(QStringLiteral("clsHX"));
            if (LoadingProgram) {
                LoadingResults = LoadingProgram->get(QStringLiteral("Results")).toObject();
                if (!LoadingResults)
                    runtime::raise(runtime::err::ObjectRequired);
                core.WriteLog(QStringLiteral("Made TRIMWRIGHT object"), 3);
            }
        }
        if (!StoreMain) {
            StoreMain = createObject(QStringLiteral("Tallybox.ResMain"));
            if (StoreMain) {
                StoreResults = StoreMain->get(QStringLiteral("ResObj")).toObject();
                core.WriteLog(QStringLiteral("Made Tallybox object"), 3);
            }
        }
        if (!SetTallyboxDone && StoreResults) {
            if (!SetTallybox()) {
                core.WriteLog(QStringLiteral("Could not set up communication"), 1);
                runtime::raise(MissingFrame, core.state.Section, QStringLiteral("Could not set up communication"));
            }
            SetTallyboxDone = true;
        }
        core.WriteLog(QStringLiteral("Finishing: ") + core.state.Section, 3);
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        core.state.OnlineError = true;
        core.state.OnlineErrorDescription = LinkFailed;
        core.WriteLog(QStringLiteral("Error in: ") + core.state.Section, 1);
        core.WriteLog(LinkFailed, 1);
        form().setVerify(LinkFailed);
        SetTallyboxDone = false;
        StoreResults.reset();
        StoreMain.reset();
        // A loading program that has gone is created again at the next
        // start, rather than failing every start for the life of the process.
        LoadingResults.reset();
        LoadingProgram.reset();
    }
}

bool BusreplyServer::SetTallybox()
{
    try {
        if (!StrengthRows)
            return true;
        if (!LoadingResults)
            runtime::raise(runtime::err::ObjectRequired);
        limitCalls(LoadingResults, 120000);
        limitCalls(StoreResults, 120000);
        LoadingResults->call(QStringLiteral("SetTallybox"));

        const int32_t rows = core.state.SDRowCount;
        RowStrengthPoint.assign(std::size_t(rows) + 1, 0);
        std::vector<QString> names(StrengthPoints + 1);
        std::vector<int> marks(StrengthPoints + 1, 0);
        Strength.resize(1);
        logStrengthHeader();
        for (int32_t i = 1; i <= StrengthPoints; ++i) {
            readStrengthPoint(i, 1);
            names[std::size_t(i)] = Strength.Name[1];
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
            readStrengthPoint(StrengthPointIndex[std::size_t(k)], std::size_t(k));
            logStrengthPoint(std::size_t(k));
        }
        return true;
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        const runtime::Error e = runtime::toError(std::current_exception());
        core.WriteLog(QStringLiteral("Error in: ") + core.state.Section, 1);
        if (e.number() == MissingFrame)
            return false;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw e;
    }
}

void BusreplyServer::readStrengthPoint(int32_t point, std::size_t k)
{
    std::vector<automation::Variant> args{automation::Variant(point), automation::Variant(Strength.Name[k]),
                                          Strength.SF[k],       Strength.BM[k],       Strength.SFperc[k],
                                          Strength.BMperc[k],   Strength.SFlimpos[k], Strength.SFlimneg[k],
                                          Strength.BMlimpos[k], Strength.BMlimneg[k]};
    StoreResults->invoke(QStringLiteral("GetStrData"), automation::Method, args);
    Strength.Name[k] = args[1].toString();
    double* targets[] = {&Strength.SF[k],       &Strength.BM[k],       &Strength.SFperc[k], &Strength.BMperc[k],
                         &Strength.SFlimpos[k], &Strength.SFlimneg[k], &Strength.BMlimpos[k], &Strength.BMlimneg[k]};
    for (std::size_t i = 0; i < 8; ++i)
        *targets[i] = args[i + 2].toDouble();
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
    limitCalls(LoadingResults, QuestionCallTimeout);
    limitCalls(StoreResults, QuestionCallTimeout);
    try {
        LoadingResults->call(QStringLiteral("SetTallybox"));
    } catch (const runtime::Error&) {
        // The loading program has gone: it is created again at the next
        // start; until then strength questions get no reply.
        LoadingResults.reset();
        LoadingProgram.reset();
        throw;
    }
    // The call served client calls while it waited: a start-up may have
    // rebuilt every table since the question came.
    if (startCount() != start)
        return false;
    logStrengthHeader();
    const int32_t points = StrengthPointCount;
    for (int32_t k = 1; k <= points; ++k) {
        readStrengthPoint(StrengthPointIndex[std::size_t(k)], std::size_t(k));
        if (startCount() != start)
            return false;
        logStrengthPoint(std::size_t(k));
    }
    return true;
}

} // namespace busreply
