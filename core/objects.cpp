// The automation objects of an online server: Connector, which clients
// create, and the one shared objOnline with its 290 members, generated from
// the member table (core/objonline_table.h), whose rows also say what each
// member does.
#include "core/core.h"
#include "core/objonline_table.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

namespace core {

using namespace automation;

namespace {

// The result type of GetOnlineObj: an object reference.
constexpr uint16_t Obj = code(VarType::Dispatch);

QString latin1(std::string_view text)
{
    // A string_view need not end in a terminator, so its size is passed along.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The interface as the table holds it, a member per row at the row's position.
std::vector<Member> objOnlineMembers()
{
    // Positions count from 1 in table order; callMember finds a member's row again by that
    // position, so the two must stay in step.
    std::vector<Member> members;
    members.reserve(online::OnlineTable.size());
    for (const online::Row& row : online::OnlineTable) {
        std::vector<Param> params;
        for (const online::ParamDef& p : row.params)
            params.push_back(Param{latin1(p.name), p.type, p.byRef});
        members.push_back(Member{static_cast<int>(members.size()) + 1, row.dispId, latin1(row.name.view()), row.kind,
                                 std::move(params), row.result});
    }
    return members;
}

// The six registration identifiers of one library: type library, Connector interface and class,
// objOnline interface and class, and the event interface.
struct Ids {
    const char* libid;
    const char* connectorIid;
    const char* connectorClsid;
    const char* onlineIid;
    const char* onlineClsid;
    const char* eventsIid;
};

// Each library has its own set, so the two register apart while sharing one objOnline member
// table.
constexpr Ids gaugewayIds{"{DFC78D60-442E-11D3-85BF-0060087360B5}", "{DFC78D5C-442E-11D3-85BF-0060087360B5}",
                          "{DFC78D5D-442E-11D3-85BF-0060087360B5}", "{DFC78D59-442E-11D3-85BF-0060087360B5}",
                          "{DFC78D5A-442E-11D3-85BF-0060087360B5}", "{DFC78D5B-442E-11D3-85BF-0060087360B5}"};
constexpr Ids busreplyIds{"{D61679CA-9648-45B3-9A16-7D97BB640DF6}", "{204607C8-C5F2-4A45-A780-0FAE7468220A}",
                          "{E6EE0F1B-1139-4A62-85C5-29AFA58D9EA6}", "{DE60CAC7-B0EB-4B8B-8206-6CF70A7B5301}",
                          "{7D0B9E36-2E81-4A75-BB49-51DDDC424515}", "{4D5C922C-120E-40B3-A835-9C968C12BF36}"};

const Ids& idsOf(LibraryId id)
{
    // Any id but Gaugeway selects the busreply set.
    return id == LibraryId::Gaugeway ? gaugewayIds : busreplyIds;
}

LibraryId libraryIdOf(const QString& name)
{
    // Any name other than exactly "busreply" is taken as Gaugeway.
    return name == QLatin1String("busreply") ? LibraryId::Busreply : LibraryId::Gaugeway;
}

const Interface& connectorInterface(LibraryId id)
{
    // One member, GetOnlineObj, read as a property that returns objOnline; the static tables are
    // built on the first call and kept to the end.
    static const Interface gaugeway(QStringLiteral("_Connector"), QString::fromLatin1(gaugewayIds.connectorIid),
                                    {{1, 0x68030000, QStringLiteral("GetOnlineObj"), PropertyGet, {}, Obj}});
    static const Interface busreply(QStringLiteral("_Connector"), QString::fromLatin1(busreplyIds.connectorIid),
                                    {{1, 0x68030000, QStringLiteral("GetOnlineObj"), PropertyGet, {}, Obj}});
    return id == LibraryId::Gaugeway ? gaugeway : busreply;
}

const EventInterface& onlineEvents(LibraryId id)
{
    // NewData takes no arguments; both Core::Update and objOnline's Update action raise it.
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

    // The member's row, which its position was given from, says what it does.
    Variant callMember(const Member& m, std::vector<Variant>& args) override
    {
        // rowAt maps the member's 1-based position back to the row objOnlineMembers made it from.
        const online::Row& row = online::rowAt(m.position);
        using online::Action;
        switch (row.action) {
        case Action::Update:
            raiseEvent(QStringLiteral("NewData"));
            return {};
        case Action::StartOnline:
            // Only a start while stopped reaches the server side; another client's StartOnline
            // while running does nothing.
            if (!state().OnlineStarted && core_.serverSide())
                core_.serverSide()->CommunicationInitialize();
            return {};
        case Action::StopOnline:
            // Only the last client stops the server: while two or more hold objOnline, StopOnline
            // is ignored. The trigger is stopped before OnlineStarted is cleared, and the window
            // is told last.
            if (state().ClientCount <= 1 && state().OnlineStarted) {
                if (core_.serverSide())
                    core_.serverSide()->setTriggerEnabled(false);
                state().OnlineStarted = false;
                if (core_.serverSide())
                    core_.serverSide()->HandleStopOnline();
            }
            return {};
        // Unlike the quantity members, this answers false for an unknown CompID instead of raising
        // error 9.
        case Action::ExistsCompID: return Variant(core_.ExistsCompID(args[0].toInt32()));
        case Action::QuantityPut: putQuantity(row.quantity, args); return {};
        case Action::QuantityExist:
            // Checked first so an unknown CompID yields false; the other readers go through
            // SearchCompID, which logs it as fatal and raises error 9.
            if (!core_.ExistsCompID(args[0].toInt32()))
                return Variant(false);
            return readQuantity(row, args[0].toInt32());
        case Action::QuantityGet:
        case Action::QuantityWritable:
        case Action::QuantityError:
        case Action::QuantityErrorDesc:
        case Action::QuantitySDNumber: return readQuantity(row, args[0].toInt32());
        // Puts go to ShipValuesOut and gets come from ShipValuesIn, so a put is not seen by the
        // matching get here.
        case Action::ShipPut: state().ShipValuesOut[row.ship].Value = args[0].toDouble(); return {};
        case Action::ShipGet: return Variant(state().ShipValuesIn[row.ship].Value);
        // Clients may set the error flag and text themselves; ErrorHandler sets them again on its
        // next report.
        case Action::ErrorPut: state().OnlineError = args[0].toBool(); return {};
        case Action::ErrorGet: return Variant(state().OnlineError);
        case Action::ErrorDescriptionPut: state().OnlineErrorDescription = args[0].toString(); return {};
        case Action::ErrorDescriptionGet: return Variant(state().OnlineErrorDescription);
        case Action::NoRead: return Variant(false);
        // Minus 1 because element 0 is never a tank: a table of 5 elements reports 4.
        case Action::IndexCount: requireTanks(); return Variant(static_cast<int32_t>(state().Tanks->size()) - 1);
        case Action::GetCompID: return Variant(core_.tankAt(args[0].toInt32()).CompID);
        case Action::IgnoreGainAndOffset: state().IgnoreGainAndOffset = args[0].toBool(); return {};
        // Type and Value are whole variants, stored and returned as given.
        case Action::CommonDataTypeGet: return commonDataAt(args[0].toInt32()).Type;
        case Action::CommonDataTypePut: commonDataAt(args[0].toInt32()).Type = args[1]; return {};
        case Action::CommonDataValueGet: return commonDataAt(args[0].toInt32()).Value;
        case Action::CommonDataValuePut: commonDataAt(args[0].toInt32()).Value = args[1]; return {};
        // Entry 0 is left out here too; CommonDataExist is true only when an entry past it exists.
        case Action::CommonDataIndexMax: return Variant(static_cast<int32_t>(commonData().size()) - 1);
        case Action::CommonDataExist: return Variant(commonData().size() > 1);
        }
        return {};
    }

protected:
    // The end of any objOnline ends the server process at once.
    void terminate() override { core_.endProcess(); }

private:
    CoreState& state() { return core_.state; }

    void requireTanks()
    {
        // The table stays empty until the first start; asking before then raises error 9.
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
        // Index 0 passes this check though it is never used.
        if (index < 0 || index >= static_cast<int32_t>(list.size()))
            runtime::raise(runtime::err::SubscriptOutOfRange);
        return list[static_cast<std::size_t>(index)];
    }

    // A put writes the client's value for a measured quantity, the value itself otherwise.
    void putQuantity(Quantity q, std::vector<Variant>& args)
    {
        // Text quantities check the table here; the others rely on SearchCompID and tankAt, which
        // raise error 9 when the index or the table is not there.
        if (online::isText(q))
            requireTanks();
        // SearchCompID gives the tank's position for the CompID, which tankAt then checks against
        // the table.
        TankRecord& tank = core_.tankAt(core_.SearchCompID(args[0].toInt32()));
        std::visit(
            [&args](auto* slot) {
                using S = std::remove_pointer_t<decltype(slot)>;
                // A measured slot takes the client's value as SetValue and keeps its reading in
                // Value; a plain slot is overwritten; any other slot takes the argument as text.
                if constexpr (std::is_same_v<S, MeasuredSlot>)
                    slot->SetValue = args[1].toDouble();
                else if constexpr (std::is_same_v<S, PlainSlot>)
                    slot->Value = args[1].toDouble();
                else
                    slot->Value = args[1].toString();
            },
            slot(tank, q));
    }

    // The get and the companions: the slot's field that the row's action names.
    Variant readQuantity(const online::Row& row, int32_t compId)
    {
        requireTanks();
        TankRecord& tank = core_.tankAt(core_.SearchCompID(compId));
        return std::visit(
            [&row](auto* slot) -> Variant {
                switch (row.action) {
                case online::Action::QuantityGet: return Variant(slot->Value);
                case online::Action::QuantityExist: return Variant(slot->Exist);
                case online::Action::QuantityWritable: return Variant(slot->Writable);
                case online::Action::QuantityError: return Variant(slot->Error);
                case online::Action::QuantityErrorDesc: return Variant(slot->ErrorDesc);
                // Reached only for QuantitySDNumber, the one action callMember sends here that the
                // cases above do not take.
                default: return Variant(slot->SDNumber);
                }
            },
            slot(tank, row.quantity));
    }

    Core& core_;
};

// --- Connector ------------------------------------------------------------------

class Connector : public ServerObject {
public:
    Connector(const ClassInfo& c, Core& core) : ServerObject(c), core_(core) {}

    Variant callMember(const Member&, std::vector<Variant>&) override
    {
        // A call on any member hands out the shared objOnline and adds one to the client count.
        DispatchPtr online = core_.GetOnlineObject();
        // Set only after GetOnlineObject returns, so a call that raises leaves this Connector
        // uncounted.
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
    // Gaugeway servers differ only in system name and row counter width.
    return Identity{QStringLiteral("Gaugeway"), systemName, wideRowCounter};
}

Identity busreplyIdentity()
{
    // Busreply never uses the 32-bit row counter.
    return Identity{QStringLiteral("busreply"), QStringLiteral("BUSREPLY"), false};
}

const Interface& objOnlineInterface(LibraryId id)
{
    // Both libraries build the same members from the one table, each under its own interface
    // identifier.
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
    // The class order is fixed, Connector at 0 and objOnline at 1, and the factories and
    // GetOnlineObject use those indexes.
    const LibraryId id = libraryIdOf(identity_.libraryName);
    const Ids& ids = idsOf(id);
    library_->name = identity_.libraryName;
    library_->libid = QString::fromLatin1(ids.libid);
    library_->major = 1;
    library_->minor = 0;
    library_->classes.push_back(ClassInfo{QStringLiteral("Connector"), QString::fromLatin1(ids.connectorClsid),
                                          identity_.libraryName + QStringLiteral(".Connector"), true,
                                          &connectorInterface(id), nullptr, [this] {
                                              // Each factory makes a new object bound to this
                                              // core.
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
    // objOnline is made on the first client's request; later clients share the same one.
    if (!state.OnlineObject)
        state.OnlineObject = makeObject<ObjOnline>(library_->classes[1], *this);
    // The count is widened, incremented and passed through checkedInt16 before it is stored.
    state.ClientCount = runtime::checkedInt16(static_cast<long long>(state.ClientCount) + 1);
    return state.OnlineObject;
}

void Core::ReleaseOnlineObject()
{
    if (state.ClientCount == INT16_MIN)
        return; // the count cannot go lower
    // Example: with two clients the first release leaves 1 and returns; the second reaches 0 and
    // ends objOnline.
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
    // Before any client has asked for objOnline there is nobody to tell, and nothing happens.
    if (state.OnlineObject)
        state.OnlineObject->raiseEvent(QStringLiteral("NewData"));
}

void Core::unloadOnRequest()
{
    if (side_ && side_->unloadWindow())
        return; // its unload ends the process
    // A window never loaded names its control's port as the form was
    // designed: port 1 (no port was ever set or opened).
    WriteLog(QStringLiteral("Closing comport # 1"), 1);
    WriteLog(QStringLiteral("Closing online program"), 1);
    CloseLogFile();
    endProcess();
}

void Core::endProcess()
{
    // Without a set end the process exits with code 0.
    if (processEnd_)
        processEnd_();
    else
        runtime::endProcess(0);
}

} // namespace core
