// The automation objects of an online server: Connector, which clients
// create, and the one shared objOnline with its 290 members, generated from
// the table of the 36 quantity families.
#include "core/core.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

#include <iterator>

namespace core {

using namespace automation;

namespace {

constexpr uint16_t R8 = code(VarType::R8);
constexpr uint16_t I4 = code(VarType::I4);
constexpr uint16_t Str = code(VarType::BStr);
constexpr uint16_t Bool = code(VarType::Bool);
constexpr uint16_t Obj = code(VarType::Dispatch);
constexpr uint16_t Var = code(VarType::Variant);
constexpr uint16_t None = code(VarType::Empty);

// One family of seven members per quantity, in interface order: the value
// name, the name inside the Exist/Writable/Error/ErrorDesc members, the
// SDNumber member and the slot it reads. Irregular names are the interface's own.
struct Family {
    const char* value;
    const char* companion;
    const char* sdNumber;
    Quantity slot;
};

constexpr Family families[] = {
    {"Ullage", "Ullage", "UllageSDNumber", Quantity::Ullage},
    {"CorrectedUllage", "CorrectedUllage", "CorrectedUllageSDNumber", Quantity::CorrectedUllage},
    {"Innage", "Innage", "InnageSDNumber", Quantity::Innage},
    {"CorrectedInnage", "CorrectedInnage", "CorrectedInnageSDNumber", Quantity::CorrectedInnage},
    {"Density", "Density", "DensitySDNumber", Quantity::Density},
    {"TempAverage", "TempAverage", "TempAverageSDNumber", Quantity::TempAverage},
    {"Temp1", "Temp1", "Temperature1SDNumber", Quantity::Temp1},
    {"Temp2", "Temp2", "Temperature2SDNumber", Quantity::Temp2},
    {"Temp3", "Temp3", "Temperature3SDNumber", Quantity::Temp3},
    {"Temp4", "Temp4", "Temperature4SDNumber", Quantity::Temp4},
    {"Temp5", "Temp5", "Temperature5SDNumber", Quantity::Temp5},
    {"LevelRate", "LevelRate", "LevelRateSDNumber", Quantity::LevelRate},
    {"Volume", "Volume", "VolumeSDNumber", Quantity::Volume},
    {"VolumeRate", "Volumerate", "VolumeRateSDNumber", Quantity::VolumeRate},
    {"Weight", "Weight", "WeightSDNumber", Quantity::Weight},
    {"Percent", "Percent", "PcntFulltankSDNumber", Quantity::Percent},
    {"UllageLimit", "UllageLimit", "UllageLimitSDNumber", Quantity::UllageLimit},
    {"InnageLimit", "InnageLimit", "InnageLimitSDNumber", Quantity::InnageLimit},
    {"Pressure", "Pressure", "PressureSDNumber", Quantity::Pressure},
    {"Gradelabel", "Gradelabel", "GradelabelSDNumber", Quantity::Gradelabel},
    {"TanknameSaab", "TankNameSaab", "TanknameSaabSDNumber", Quantity::TanknameSaab},
    {"VolumeOfAtmosphere", "VolumeOfAtmosphere", "VolumeOfAtmosphereSDNumber", Quantity::VolumeOfAtmosphere},
    {"Flexible1", "Flexible1", "Flexible1SDNumber", Quantity::Flexible1},
    {"Flexible2", "Flexible2", "Flexible2SDNumber", Quantity::Flexible2},
    {"Flexible3", "Flexible3", "Flexible3SDNumber", Quantity::Flexible3},
    {"Flexible4", "Flexible4", "Flexible4SDNumber", Quantity::Flexible4},
    {"Flexible5", "Flexible5", "Flexible5SDNumber", Quantity::Flexible5},
    {"Flexible6", "Flexible6", "Flexible6SDNumber", Quantity::Flexible6},
    {"Flexible7", "Flexible7", "Flexible7SDNumber", Quantity::Flexible7},
    {"Flexible8", "Flexible8", "Flexible8SDNumber", Quantity::Flexible8},
    {"Flexible9", "Flexible9", "Flexible9SDNumber", Quantity::Flexible9},
    {"MeasureA", "MeasureA", "MeasureASDNumber", Quantity::MeasureA},
    {"MeasureB", "MeasureB", "MeasureBSDNumber", Quantity::MeasureB},
    {"MeasureC", "MeasureC", "MeasureCSDNumber", Quantity::MeasureC},
    {"MeasureD", "MeasureD", "MeasureDSDNumber", Quantity::MeasureD},
    {"MeasureE", "MeasureE", "MeasureESDNumber", Quantity::MeasureE},
};
constexpr int FamilyCount = static_cast<int>(std::size(families));
constexpr int FirstFamilyPosition = 5;
constexpr int FirstShipPosition = FirstFamilyPosition + 7 * FamilyCount;
constexpr int32_t FirstFamilyDispId = 0x680300EB;
static_assert(FamilyCount == QuantityCount);
static_assert(FirstShipPosition == 257);
static_assert(FirstFamilyDispId - 6 * (FamilyCount - 1) == 0x68030019); // MeasureE

// Ship values in interface order (put, then get), DISPIDs 0x68030013 downwards.
constexpr std::pair<const char*, Ship> shipMembers[] = {
    {"GM", Ship::GM},           {"Trim", Ship::Trim},           {"List", Ship::List},
    {"TotalRate", Ship::TotalRate}, {"MaxBM", Ship::MaxBM},     {"MaxSF", Ship::MaxSF},
    {"DraftAft", Ship::DraftAft}, {"DraftFore", Ship::DraftFore}, {"DraftPort", Ship::DraftPort},
    {"DraftStb", Ship::DraftStb},
};
static_assert(FirstShipPosition + 2 * std::size(shipMembers) == 277);

bool isText(Quantity q)
{
    return q == Quantity::Gradelabel || q == Quantity::TanknameSaab;
}

std::vector<Member> objOnlineMembers()
{
    std::vector<Member> m;
    auto add = [&m](int32_t dispId, const char* name, Kind kind, std::vector<Param> params, uint16_t result) {
        m.push_back(Member{static_cast<int>(m.size()) + 1, dispId, QString::fromLatin1(name), kind, std::move(params),
                           result});
    };
    const Param compId{QStringLiteral("CompID"), I4, true};
    add(0x600300ED, "Update", Method, {}, None);
    add(0x600300EE, "StartOnline", Method, {}, None);
    add(0x600300EF, "StopOnline", Method, {}, None);
    add(0x600300F0, "ExistsCompID", Method, {compId}, Bool);
    for (int k = 0; k < FamilyCount; ++k) {
        const Family& f = families[k];
        const int32_t id = FirstFamilyDispId - 6 * k;
        const uint16_t type = isText(f.slot) ? Str : R8;
        const QString companion = QString::fromLatin1(f.companion);
        add(id, f.value, PropertyPut, {compId, {QStringLiteral("value"), type, true}}, None);
        add(id, f.value, PropertyGet, {compId}, type);
        add(id - 1, qPrintable(QStringLiteral("Exist") + companion), PropertyGet, {compId}, Bool);
        add(id - 2, qPrintable(QStringLiteral("Writable") + companion), PropertyGet, {compId}, Bool);
        add(id - 3, qPrintable(QStringLiteral("Error") + companion), PropertyGet, {compId}, Bool);
        add(id - 4, qPrintable(QStringLiteral("ErrorDesc") + companion), PropertyGet, {compId}, Str);
        add(id - 5, f.sdNumber, PropertyGet, {compId}, I4);
    }
    int32_t shipId = 0x68030013;
    for (const auto& [name, ship] : shipMembers) {
        add(shipId, name, PropertyPut, {{QStringLiteral("value"), R8, true}}, None);
        add(shipId, name, PropertyGet, {}, R8);
        --shipId;
    }
    add(0x68030009, "error", PropertyPut, {{QStringLiteral("value"), Bool, true}}, None);
    add(0x68030009, "error", PropertyGet, {}, Bool);
    add(0x68030008, "ErrorDescription", PropertyPut, {{QStringLiteral("value"), Str, true}}, None);
    add(0x68030008, "ErrorDescription", PropertyGet, {}, Str);
    add(0x68030007, "NoRead", PropertyGet, {}, Bool);
    add(0x68030006, "IndexCount", PropertyGet, {}, I4);
    add(0x68030005, "GetCompID", PropertyGet, {{QStringLiteral("ArrayIndex"), I4, false}}, I4);
    add(0x68030004, "IgnoreGainAndOffset", PropertyPut, {{QStringLiteral("value"), Bool, false}}, None);
    const Param index{QStringLiteral("Index"), I4, true};
    add(0x68030003, "CommonDataType", PropertyGet, {index}, Var);
    add(0x68030003, "CommonDataType", PropertyPut, {index, {QStringLiteral("value"), Var, false}}, None);
    add(0x68030002, "CommonDataValue", PropertyGet, {index}, Var);
    add(0x68030002, "CommonDataValue", PropertyPut, {index, {QStringLiteral("value"), Var, false}}, None);
    add(0x68030001, "CommonDataIndexMax", PropertyGet, {}, I4);
    add(0x68030000, "CommonDataExist", PropertyGet, {}, Bool);
    return m;
}

struct Ids {
    const char* libid;
    const char* connectorIid;
    const char* connectorClsid;
    const char* onlineIid;
    const char* onlineClsid;
    const char* eventsIid;
};

constexpr Ids gaugewayIds{"{DFC78D60-442E-11D3-85BF-0060087360B5}", "{DFC78D5C-442E-11D3-85BF-0060087360B5}",
                          "{DFC78D5D-442E-11D3-85BF-0060087360B5}", "{DFC78D59-442E-11D3-85BF-0060087360B5}",
                          "{DFC78D5A-442E-11D3-85BF-0060087360B5}", "{DFC78D5B-442E-11D3-85BF-0060087360B5}"};
constexpr Ids busreplyIds{"{D61679CA-9648-45B3-9A16-7D97BB640DF6}", "{204607C8-C5F2-4A45-A780-0FAE7468220A}",
                          "{E6EE0F1B-1139-4A62-85C5-29AFA58D9EA6}", "{DE60CAC7-B0EB-4B8B-8206-6CF70A7B5301}",
                          "{7D0B9E36-2E81-4A75-BB49-51DDDC424515}", "{4D5C922C-120E-40B3-A835-9C968C12BF36}"};

const Ids& idsOf(LibraryId id)
{
    return id == LibraryId::Gaugeway ? gaugewayIds : busreplyIds;
}

LibraryId libraryIdOf(const QString& name)
{
    return name == QLatin1String("busreply") ? LibraryId::Busreply : LibraryId::Gaugeway;
}

const Interface& connectorInterface(LibraryId id)
{
    static const Interface gaugeway(QStringLiteral("_Connector"), QString::fromLatin1(gaugewayIds.connectorIid),
                                    {{1, 0x68030000, QStringLiteral("GetOnlineObj"), PropertyGet, {}, Obj}});
    static const Interface busreply(QStringLiteral("_Connector"), QString::fromLatin1(busreplyIds.connectorIid),
                                    {{1, 0x68030000, QStringLiteral("GetOnlineObj"), PropertyGet, {}, Obj}});
    return id == LibraryId::Gaugeway ? gaugeway : busreply;
}

const EventInterface& onlineEvents(LibraryId id)
{
    static const EventInterface gaugeway{QStringLiteral("__objOnline"), QString::fromLatin1(gaugewayIds.eventsIid),
                                         {{1, QStringLiteral("NewData"), {}}}};
    static const EventInterface busreply{QStringLiteral("__objOnline"), QString::fromLatin1(busreplyIds.eventsIid),
                                         {{1, QStringLiteral("NewData"), {}}}};
    return id == LibraryId::Gaugeway ? gaugeway : busreply;
}

// --- objOnline ----------------------------------------------------------------

class ObjOnline : public ServerObject {
public:
    ObjOnline(const ClassInfo& c, Core& core) : ServerObject(c), core_(core) {}

    Variant callMember(const Member& m, std::vector<Variant>& args) override
    {
        const int pos = m.position;
        if (pos < FirstFamilyPosition)
            return leading(pos, args);
        if (pos < FirstShipPosition)
            return family((pos - FirstFamilyPosition) / 7, (pos - FirstFamilyPosition) % 7, args);
        return trailing(pos, args);
    }

protected:
    // The end of any objOnline ends the server process at once.
    void terminate() override { core_.endProcess(); }

private:
    CoreState& state() { return core_.state; }

    void requireTanks()
    {
        if (!state().Tanks)
            runtime::raise(runtime::err::SubscriptOutOfRange);
    }

    std::vector<CommonDataEntry>& commonData()
    {
        if (!state().CommonData)
            runtime::raise(runtime::err::SubscriptOutOfRange);
        return *state().CommonData;
    }

    CommonDataEntry& commonDataAt(int32_t index)
    {
        auto& list = commonData();
        if (index < 0 || index >= static_cast<int32_t>(list.size()))
            runtime::raise(runtime::err::SubscriptOutOfRange);
        return list[static_cast<std::size_t>(index)];
    }

    Variant leading(int pos, std::vector<Variant>& args)
    {
        switch (pos) {
        case 1: // Update
            raiseEvent(QStringLiteral("NewData"));
            return {};
        case 2: // StartOnline
            if (!state().OnlineStarted && core_.serverSide())
                core_.serverSide()->CommunicationInitialize();
            return {};
        case 3: // StopOnline
            if (state().ClientCount <= 1 && state().OnlineStarted) {
                if (core_.serverSide())
                    core_.serverSide()->setTriggerEnabled(false);
                state().OnlineStarted = false;
                if (core_.serverSide())
                    core_.serverSide()->HandleStopOnline();
            }
            return {};
        default: // ExistsCompID
            return Variant(core_.ExistsCompID(args[0].toInt32()));
        }
    }

    // which: 0 put, 1 get, 2 Exist, 3 Writable, 4 Error, 5 ErrorDesc, 6 SDNumber
    Variant family(int k, int which, std::vector<Variant>& args)
    {
        const Quantity q = families[k].slot;
        const int32_t compId = args[0].toInt32();
        if (which == 0) {
            if (isText(q))
                requireTanks();
            TankRecord& tank = core_.tankAt(core_.SearchCompID(compId));
            std::visit(
                [&args](auto* slot) {
                    using S = std::remove_pointer_t<decltype(slot)>;
                    if constexpr (std::is_same_v<S, MeasuredSlot>)
                        slot->SetValue = args[1].toDouble();
                    else if constexpr (std::is_same_v<S, PlainSlot>)
                        slot->Value = args[1].toDouble();
                    else
                        slot->Value = args[1].toString();
                },
                slot(tank, q));
            return {};
        }
        if (which == 2 && !core_.ExistsCompID(compId))
            return Variant(false);
        requireTanks();
        TankRecord& tank = core_.tankAt(core_.SearchCompID(compId));
        return std::visit(
            [which](auto* slot) -> Variant {
                switch (which) {
                case 1: return Variant(slot->Value);
                case 2: return Variant(slot->Exist);
                case 3: return Variant(slot->Writable);
                case 4: return Variant(slot->Error);
                case 5: return Variant(slot->ErrorDesc);
                default: return Variant(slot->SDNumber);
                }
            },
            slot(tank, q));
    }

    Variant trailing(int pos, std::vector<Variant>& args)
    {
        if (pos < 277) {
            const Ship ship = shipMembers[(pos - FirstShipPosition) / 2].second;
            if ((pos - FirstShipPosition) % 2 == 0) {
                state().ShipValuesOut[ship].Value = args[0].toDouble();
                return {};
            }
            return Variant(state().ShipValuesIn[ship].Value);
        }
        switch (pos) {
        case 277: state().OnlineError = args[0].toBool(); return {};
        case 278: return Variant(state().OnlineError);
        case 279: state().OnlineErrorDescription = args[0].toString(); return {};
        case 280: return Variant(state().OnlineErrorDescription);
        case 281: return Variant(false); // NoRead
        case 282: requireTanks(); return Variant(static_cast<int32_t>(state().Tanks->size()) - 1);
        case 283: return Variant(core_.tankAt(args[0].toInt32()).CompID);
        case 284: state().IgnoreGainAndOffset = args[0].toBool(); return {};
        case 285: return commonDataAt(args[0].toInt32()).Type;
        case 286: commonDataAt(args[0].toInt32()).Type = args[1]; return {};
        case 287: return commonDataAt(args[0].toInt32()).Value;
        case 288: commonDataAt(args[0].toInt32()).Value = args[1]; return {};
        case 289: return Variant(static_cast<int32_t>(commonData().size()) - 1);
        default: return Variant(commonData().size() > 1); // CommonDataExist
        }
    }

    Core& core_;
};

// --- Connector ------------------------------------------------------------------

class Connector : public ServerObject {
public:
    Connector(const ClassInfo& c, Core& core) : ServerObject(c), core_(core) {}

    Variant callMember(const Member&, std::vector<Variant>&) override
    {
        DispatchPtr online = core_.GetOnlineObject();
        counted_ = true;
        return Variant(online);
    }

protected:
    // Only a Connector that handed out objOnline counts as a client, so
    // the count can never go below 0.
    void terminate() override
    {
        if (counted_)
            core_.ReleaseOnlineObject();
    }

private:
    Core& core_;
    bool counted_ = false;
};

} // namespace

Identity gaugewayIdentity(const QString& systemName, bool wideRowCounter)
{
    return Identity{QStringLiteral("Gaugeway"), systemName, wideRowCounter};
}

Identity busreplyIdentity()
{
    return Identity{QStringLiteral("busreply"), QStringLiteral("BUSREPLY"), false};
}

const Interface& objOnlineInterface(LibraryId id)
{
    static const Interface gaugeway(QStringLiteral("_objOnline"), QString::fromLatin1(gaugewayIds.onlineIid),
                                    objOnlineMembers());
    static const Interface busreply(QStringLiteral("_objOnline"), QString::fromLatin1(busreplyIds.onlineIid),
                                    objOnlineMembers());
    return id == LibraryId::Gaugeway ? gaugeway : busreply;
}

Core::Core(Identity identity, ServerSide* side)
    : identity_(std::move(identity))
    , side_(side)
    , library_(std::make_unique<Library>())
{
    const LibraryId id = libraryIdOf(identity_.libraryName);
    const Ids& ids = idsOf(id);
    library_->name = identity_.libraryName;
    library_->libid = QString::fromLatin1(ids.libid);
    library_->major = 1;
    library_->minor = 0;
    library_->classes.push_back(ClassInfo{QStringLiteral("Connector"), QString::fromLatin1(ids.connectorClsid),
                                          identity_.libraryName + QStringLiteral(".Connector"), true,
                                          &connectorInterface(id), nullptr, [this] {
                                              return std::shared_ptr<ServerObject>(makeObject<Connector>(
                                                  library_->classes[0], *this));
                                          }});
    library_->classes.push_back(ClassInfo{QStringLiteral("objOnline"), QString::fromLatin1(ids.onlineClsid),
                                          identity_.libraryName + QStringLiteral(".objOnline"), true,
                                          &objOnlineInterface(id), &onlineEvents(id), [this] {
                                              return std::shared_ptr<ServerObject>(makeObject<ObjOnline>(
                                                  library_->classes[1], *this));
                                          }});
}

Core::~Core()
{
    // The shared object's end reaches back into this core: it goes while
    // the core is still whole.
    state.OnlineObject.reset();
}

std::shared_ptr<ServerObject> Core::GetOnlineObject()
{
    if (!state.OnlineObject)
        state.OnlineObject = makeObject<ObjOnline>(library_->classes[1], *this);
    state.ClientCount = runtime::checkedInt16(static_cast<long long>(state.ClientCount) + 1);
    return state.OnlineObject;
}

void Core::ReleaseOnlineObject()
{
    if (state.ClientCount == INT16_MIN)
        return; // the count cannot go lower
    --state.ClientCount;
    if (state.ClientCount != 0)
        return;
    // The module's reference goes first: when no client holds objOnline any
    // more, this ends the process and the window is never unloaded.
    std::shared_ptr<ServerObject> last = std::move(state.OnlineObject);
    last.reset();
    if (side_)
        side_->unloadWindow();
}

void Core::Update()
{
    if (state.OnlineObject)
        state.OnlineObject->raiseEvent(QStringLiteral("NewData"));
}

void Core::endProcess()
{
    if (processEnd_)
        processEnd_();
    else
        runtime::endProcess(0);
}

} // namespace core
