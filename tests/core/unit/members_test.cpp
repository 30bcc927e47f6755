// The generated member tables of Connector and objOnline: positions, dispatch
// identifiers, kinds and passing modes that early- and late-bound clients
// depend on, the two library identities, and the three ways to call a member.
#include "core_fixture.h"

#include <cstdlib>

using namespace automation;
using namespace core_test;

namespace {

// Returns the objOnline table of the LibraryId::Gaugeway identity without building a core. The
// fixture-free tests read it directly, and the identity test uses it as the reference every
// library's table must match member for member. It returns a reference, so pointers taken from it
// can be compared with the pointers its lookups return.
const Interface& gaugeway()
{
    return core::objOnlineInterface(core::LibraryId::Gaugeway);
}

// One landmark row. result is a VarType and goes through code() before it is compared with
// Member::result; a put's result is VarType::Empty.
struct Expected {
    int position;
    int32_t dispId;
    const char* name;
    Kind kind;
    VarType result;
};

// The first and last member of each range, and the irregular names.
const Expected landmarks[] = {
    {1, 0x600300ED, "Update", Method, VarType::Empty},
    {2, 0x600300EE, "StartOnline", Method, VarType::Empty},
    {3, 0x600300EF, "StopOnline", Method, VarType::Empty},
    {4, 0x600300F0, "ExistsCompID", Method, VarType::Bool},
    {5, 0x680300EB, "Ullage", PropertyPut, VarType::Empty},
    {6, 0x680300EB, "Ullage", PropertyGet, VarType::R8},
    {7, 0x680300EA, "ExistUllage", PropertyGet, VarType::Bool},
    {8, 0x680300E9, "WritableUllage", PropertyGet, VarType::Bool},
    {9, 0x680300E8, "ErrorUllage", PropertyGet, VarType::Bool},
    {10, 0x680300E7, "ErrorDescUllage", PropertyGet, VarType::BStr},
    {11, 0x680300E6, "UllageSDNumber", PropertyGet, VarType::I4},
    {53, 0x680300C2, "Temperature1SDNumber", PropertyGet, VarType::I4},
    {81, 0x680300AA, "Temperature5SDNumber", PropertyGet, VarType::I4},
    {96, 0x6803009D, "VolumeRate", PropertyPut, VarType::Empty},
    {98, 0x6803009C, "ExistVolumerate", PropertyGet, VarType::Bool},
    {101, 0x68030099, "ErrorDescVolumerate", PropertyGet, VarType::BStr},
    {102, 0x68030098, "VolumeRateSDNumber", PropertyGet, VarType::I4},
    {103, 0x68030097, "Weight", PropertyPut, VarType::Empty},
    {116, 0x6803008C, "PcntFulltankSDNumber", PropertyGet, VarType::I4},
    {131, 0x6803007F, "Pressure", PropertyPut, VarType::Empty},
    {138, 0x68030079, "Gradelabel", PropertyPut, VarType::Empty},
    {139, 0x68030079, "Gradelabel", PropertyGet, VarType::BStr},
    {140, 0x68030078, "ExistGradelabel", PropertyGet, VarType::Bool},
    {145, 0x68030073, "TanknameSaab", PropertyPut, VarType::Empty},
    {146, 0x68030073, "TanknameSaab", PropertyGet, VarType::BStr},
    {147, 0x68030072, "ExistTankNameSaab", PropertyGet, VarType::Bool},
    {148, 0x68030071, "WritableTankNameSaab", PropertyGet, VarType::Bool},
    {151, 0x6803006E, "TanknameSaabSDNumber", PropertyGet, VarType::I4},
    {250, 0x68030019, "MeasureE", PropertyPut, VarType::Empty},
    {256, 0x68030014, "MeasureESDNumber", PropertyGet, VarType::I4},
    {257, 0x68030013, "GM", PropertyPut, VarType::Empty},
    {258, 0x68030013, "GM", PropertyGet, VarType::R8},
    {269, 0x6803000D, "DraftAft", PropertyPut, VarType::Empty},
    {272, 0x6803000C, "DraftFore", PropertyGet, VarType::R8},
    {273, 0x6803000B, "DraftPort", PropertyPut, VarType::Empty},
    {276, 0x6803000A, "DraftStb", PropertyGet, VarType::R8},
    {277, 0x68030009, "error", PropertyPut, VarType::Empty},
    {278, 0x68030009, "error", PropertyGet, VarType::Bool},
    {279, 0x68030008, "ErrorDescription", PropertyPut, VarType::Empty},
    {280, 0x68030008, "ErrorDescription", PropertyGet, VarType::BStr},
    {281, 0x68030007, "NoRead", PropertyGet, VarType::Bool},
    {282, 0x68030006, "IndexCount", PropertyGet, VarType::I4},
    {283, 0x68030005, "GetCompID", PropertyGet, VarType::I4},
    {284, 0x68030004, "IgnoreGainAndOffset", PropertyPut, VarType::Empty},
    {285, 0x68030003, "CommonDataType", PropertyGet, VarType::Variant},
    {286, 0x68030003, "CommonDataType", PropertyPut, VarType::Empty},
    {287, 0x68030002, "CommonDataValue", PropertyGet, VarType::Variant},
    {288, 0x68030002, "CommonDataValue", PropertyPut, VarType::Empty},
    {289, 0x68030001, "CommonDataIndexMax", PropertyGet, VarType::I4},
    {290, 0x68030000, "CommonDataExist", PropertyGet, VarType::Bool},
};

// The 36 families in interface order: value member, the infix of the four
// companions, the SDNumber member.
const char* const familyNames[36][3] = {
    {"Ullage", "Ullage", "UllageSDNumber"},
    {"CorrectedUllage", "CorrectedUllage", "CorrectedUllageSDNumber"},
    {"Innage", "Innage", "InnageSDNumber"},
    {"CorrectedInnage", "CorrectedInnage", "CorrectedInnageSDNumber"},
    {"Density", "Density", "DensitySDNumber"},
    {"TempAverage", "TempAverage", "TempAverageSDNumber"},
    {"Temp1", "Temp1", "Temperature1SDNumber"},
    {"Temp2", "Temp2", "Temperature2SDNumber"},
    {"Temp3", "Temp3", "Temperature3SDNumber"},
    {"Temp4", "Temp4", "Temperature4SDNumber"},
    {"Temp5", "Temp5", "Temperature5SDNumber"},
    {"LevelRate", "LevelRate", "LevelRateSDNumber"},
    {"Volume", "Volume", "VolumeSDNumber"},
    {"VolumeRate", "Volumerate", "VolumeRateSDNumber"},
    {"Weight", "Weight", "WeightSDNumber"},
    {"Percent", "Percent", "PcntFulltankSDNumber"},
    {"UllageLimit", "UllageLimit", "UllageLimitSDNumber"},
    {"InnageLimit", "InnageLimit", "InnageLimitSDNumber"},
    {"Pressure", "Pressure", "PressureSDNumber"},
    {"Gradelabel", "Gradelabel", "GradelabelSDNumber"},
    {"TanknameSaab", "TankNameSaab", "TanknameSaabSDNumber"},
    {"VolumeOfAtmosphere", "VolumeOfAtmosphere", "VolumeOfAtmosphereSDNumber"},
    {"Flexible1", "Flexible1", "Flexible1SDNumber"},
    {"Flexible2", "Flexible2", "Flexible2SDNumber"},
    {"Flexible3", "Flexible3", "Flexible3SDNumber"},
    {"Flexible4", "Flexible4", "Flexible4SDNumber"},
    {"Flexible5", "Flexible5", "Flexible5SDNumber"},
    {"Flexible6", "Flexible6", "Flexible6SDNumber"},
    {"Flexible7", "Flexible7", "Flexible7SDNumber"},
    {"Flexible8", "Flexible8", "Flexible8SDNumber"},
    {"Flexible9", "Flexible9", "Flexible9SDNumber"},
    {"MeasureA", "MeasureA", "MeasureASDNumber"},
    {"MeasureB", "MeasureB", "MeasureBSDNumber"},
    {"MeasureC", "MeasureC", "MeasureCSDNumber"},
    {"MeasureD", "MeasureD", "MeasureDSDNumber"},
    {"MeasureE", "MeasureE", "MeasureESDNumber"},
};

// Formats a member for failure messages as position, name, dispatch identifier and kind. The
// identifier is cast to uint32_t and padded to eight hexadecimal digits, so a negative value
// prints as its bit pattern rather than with a sign; 0x680300EB prints as 680300eb. The kind
// prints as its number.
QString describe(const Member& m)
{
    return QStringLiteral("position %1 %2 0x%3 kind %4")
        .arg(m.position)
        .arg(m.name)
        .arg(static_cast<uint32_t>(m.dispId), 8, 16, QLatin1Char('0'))
        .arg(m.kind);
}

// Looks up each landmark by its position and checks its name, dispatch identifier, kind and coded
// result. A row shifted by one position therefore fails on several fields at once.
TEST(ObjOnlineMembers, LandmarksHaveTheirPositionDispIdKindAndResult)
{
    const Interface& iface = gaugeway();
    // ASSERT stops the test here if the count is wrong. The last landmark sits at 290, so a
    // shorter table would otherwise only show up later as a missing position.
    ASSERT_EQ(iface.members().size(), 290u);
    for (const Expected& e : landmarks) {
        SCOPED_TRACE(e.name);
        const Member* m = iface.byPosition(e.position);
        // ASSERT so that a position with no member ends the test before the pointer is
        // dereferenced.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->name, QLatin1String(e.name));
        EXPECT_EQ(m->dispId, e.dispId);
        EXPECT_EQ(m->kind, e.kind);
        EXPECT_EQ(m->result, code(e.result));
    }
}

// Derives every family member from its index k alone. Family k fills positions 5+7k to 11+7k. Its
// identifier starts at 0x680300EB and drops by 6 per family; within a family the put and get share
// that identifier and each companion takes the next one down. For Temp1, k is 6: positions 47 to
// 53, identifier 0x680300EB-36 = 0x680300C7, and its SDNumber at 53 gets 0x680300C2, as the
// landmark row states.
TEST(ObjOnlineMembers, EveryFamilyFollowsThePatternAtItsPositions)
{
    const Interface& iface = gaugeway();
    for (int k = 0; k < 36; ++k) {
        const QString value = QLatin1String(familyNames[k][0]);
        const QString infix = QLatin1String(familyNames[k][1]);
        SCOPED_TRACE(value.toStdString());
        // Only the two text families return BStr; the other 34 return R8. The put's value
        // parameter is checked against the same type below.
        const bool text = value == QLatin1String("Gradelabel") || value == QLatin1String("TanknameSaab");
        const uint16_t valueType = code(text ? VarType::BStr : VarType::R8);
        const int32_t id = 0x680300EB - 6 * k;
        // The seven members of a family in position order: put, get, Exist, Writable, Error,
        // ErrorDesc and SDNumber. The put comes before the get, and the companions use the infix
        // column, so VolumeRate's companions read Volumerate.
        const struct {
            QString name;
            Kind kind;
            int32_t dispId;
            uint16_t result;
        } seven[] = {
            {value, PropertyPut, id, code(VarType::Empty)},
            {value, PropertyGet, id, valueType},
            {QStringLiteral("Exist") + infix, PropertyGet, id - 1, code(VarType::Bool)},
            {QStringLiteral("Writable") + infix, PropertyGet, id - 2, code(VarType::Bool)},
            {QStringLiteral("Error") + infix, PropertyGet, id - 3, code(VarType::Bool)},
            {QStringLiteral("ErrorDesc") + infix, PropertyGet, id - 4, code(VarType::BStr)},
            {QLatin1String(familyNames[k][2]), PropertyGet, id - 5, code(VarType::I4)},
        };
        for (int i = 0; i < 7; ++i) {
            // Position of member i of family k; for the last family, k 35, this runs from 250 to
            // 256.
            const Member* m = iface.byPosition(5 + 7 * k + i);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->name, seven[i].name);
            EXPECT_EQ(m->kind, seven[i].kind) << describe(*m).toStdString();
            EXPECT_EQ(m->dispId, seven[i].dispId) << describe(*m).toStdString();
            EXPECT_EQ(m->result, seven[i].result) << describe(*m).toStdString();
            // Every family member takes the CompID first, 32-bit, by reference.
            ASSERT_FALSE(m->params.empty());
            EXPECT_EQ(m->params[0].type, code(VarType::I4));
            EXPECT_TRUE(m->params[0].byRef);
        }
        // Beyond the CompID, only the put takes a second parameter: the value, typed as the get's
        // result and passed by reference. The pointer was already checked non-null in the inner
        // loop at i = 0.
        const Member* put = iface.byPosition(5 + 7 * k);
        ASSERT_EQ(put->params.size(), 2u);
        EXPECT_EQ(put->params[1].type, valueType);
        EXPECT_TRUE(put->params[1].byRef);
    }
}

// Groups members by dispatch identifier. An identifier used more than once must belong to exactly
// two members with the same name, different kinds and neighbouring positions, which is how a put
// and its get are laid out. Every other identifier must be unique.
TEST(ObjOnlineMembers, PutsShareTheDispIdOfTheirGetAndDispIdsAreOtherwiseUnique)
{
    const Interface& iface = gaugeway();
    QHash<int32_t, QList<const Member*>> byId;
    for (const Member& m : iface.members())
        byId[m.dispId].append(&m);
    int pairs = 0;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        const QList<const Member*>& same = it.value();
        if (same.size() == 1)
            continue;
        // A third member on one identifier fails here, and the message describes the first of
        // them.
        ASSERT_EQ(same.size(), 2) << describe(*same[0]).toStdString();
        EXPECT_EQ(same[0]->name, same[1]->name);
        EXPECT_NE(same[0]->kind, same[1]->kind);
        // Either order passes. Families put the put first (Ullage 5 then 6), while the common-data
        // properties put the get first (CommonDataType 285 then 286).
        EXPECT_EQ(std::abs(same[0]->position - same[1]->position), 1);
        ++pairs;
    }
    // 36 families, 10 ship values, error, ErrorDescription, two common-data properties.
    EXPECT_EQ(pairs, 36 + 10 + 2 + 2);
    // Every position from 1 to 290 is taken exactly once, in order.
    for (int p = 1; p <= 290; ++p)
        EXPECT_EQ(iface.members()[static_cast<std::size_t>(p - 1)].position, p);
}

// Checks the parameter lists of members outside the families, where types and by-value or
// by-reference passing vary. An empty list means the member takes no parameters.
TEST(ObjOnlineMembers, PassingModesOfTheTrailingMembers)
{
    const Interface& iface = gaugeway();
    // One expected row: a position and its parameters in order, each as a type and whether it is
    // passed by reference.
    struct Mode {
        int position;
        std::vector<std::pair<VarType, bool>> params; // type, by reference
    };
    const Mode modes[] = {
        {4, {{VarType::I4, true}}},                          // ExistsCompID
        {257, {{VarType::R8, true}}},                        // GM put
        {258, {}},                                           // GM get
        {277, {{VarType::Bool, true}}},                      // error put
        {279, {{VarType::BStr, true}}},                      // ErrorDescription put
        {281, {}},                                           // NoRead
        {283, {{VarType::I4, false}}},                       // GetCompID: index by value
        {284, {{VarType::Bool, false}}},                     // IgnoreGainAndOffset: value by value
        {285, {{VarType::I4, true}}},                        // CommonDataType get
        {286, {{VarType::I4, true}, {VarType::Variant, false}}}, // CommonDataType put
        {287, {{VarType::I4, true}}},                        // CommonDataValue get
        {288, {{VarType::I4, true}, {VarType::Variant, false}}}, // CommonDataValue put
        {290, {}},                                           // CommonDataExist
    };
    for (const Mode& mode : modes) {
        const Member* m = iface.byPosition(mode.position);
        ASSERT_NE(m, nullptr);
        SCOPED_TRACE(describe(*m).toStdString());
        // ASSERT on the count so the loop below never indexes past either list.
        ASSERT_EQ(m->params.size(), mode.params.size());
        for (std::size_t i = 0; i < mode.params.size(); ++i) {
            EXPECT_EQ(m->params[i].type, code(mode.params[i].first)) << "parameter " << i;
            EXPECT_EQ(m->params[i].byRef, mode.params[i].second) << "parameter " << i;
        }
    }
}

// Every member must be found again three ways: by name under its own kind, by its name in upper
// case, and by its identifier under its own kind. Each lookup must return the very entry in
// members(). The kind is needed because a put and its get share both name and identifier.
TEST(ObjOnlineMembers, NameAndDispIdLookUpsReachTheMemberAtEachPosition)
{
    const Interface& iface = gaugeway();
    for (const Member& m : iface.members()) {
        EXPECT_EQ(iface.byName(m.name, m.kind), &m) << describe(m).toStdString();
        EXPECT_EQ(iface.byName(m.name.toUpper(), m.kind), &m) << describe(m).toStdString();
        EXPECT_EQ(iface.byDispId(m.dispId, m.kind), &m) << describe(m).toStdString();
    }
}

// Expected identity of one library. busreply chooses which identity the core is built from, and
// the strings are compared as written with the library's identifiers.
struct IdentityCase {
    bool busreply;
    const char* library;
    const char* libid;
    const char* connectorIid;
    const char* connectorClsid;
    const char* onlineIid;
    const char* onlineClsid;
    const char* eventsIid;
};

// Short test names in listings.
inline void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.library;
}

// Runs once per IdentityCase, each time with a core built from that case's identity.
class Identities : public CoreTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identities, LibraryClassesAndInterfacesCarryTheirOwnIdentifiers)
{
    const IdentityCase& c = GetParam();
    // The Gaugeway identity is built with the argument DC2000; the busreply identity takes none.
    makeCore(c.busreply ? core::busreplyIdentity() : core::gaugewayIdentity(QStringLiteral("DC2000")));
    const Library& lib = core->library();
    EXPECT_EQ(lib.name, QLatin1String(c.library));
    EXPECT_EQ(lib.libid, QLatin1String(c.libid));
    EXPECT_EQ(lib.major, 1);
    EXPECT_EQ(lib.minor, 0);

    const ClassInfo* connector = lib.classByName(QStringLiteral("Connector"));
    const ClassInfo* online = lib.classByName(QStringLiteral("objOnline"));
    ASSERT_NE(connector, nullptr);
    ASSERT_NE(online, nullptr);
    // Prog identifiers are the library name followed by a dot and the class name.
    EXPECT_EQ(connector->progId, QLatin1String(c.library) + QStringLiteral(".Connector"));
    EXPECT_EQ(online->progId, QLatin1String(c.library) + QStringLiteral(".objOnline"));
    EXPECT_EQ(connector->clsid, QLatin1String(c.connectorClsid));
    EXPECT_EQ(online->clsid, QLatin1String(c.onlineClsid));
    EXPECT_TRUE(connector->creatable);
    EXPECT_TRUE(online->creatable);
    // Looking a class up by its prog identifier in upper case must return the same ClassInfo, so
    // that lookup does not depend on case.
    EXPECT_EQ(lib.classById(QLatin1String(c.library) + QStringLiteral(".CONNECTOR")), connector);

    EXPECT_EQ(connector->iface->name(), QStringLiteral("_Connector"));
    EXPECT_EQ(connector->iface->iid(), QLatin1String(c.connectorIid));
    // The Connector interface has a single member: a property get with no parameters that returns
    // a Dispatch value under identifier 0x68030000.
    ASSERT_EQ(connector->iface->members().size(), 1u);
    const Member& getOnline = connector->iface->members()[0];
    EXPECT_EQ(getOnline.name, QStringLiteral("GetOnlineObj"));
    EXPECT_EQ(getOnline.dispId, 0x68030000);
    EXPECT_EQ(getOnline.kind, PropertyGet);
    EXPECT_TRUE(getOnline.params.empty());
    EXPECT_EQ(getOnline.result, code(VarType::Dispatch));

    EXPECT_EQ(online->iface->name(), QStringLiteral("_objOnline"));
    EXPECT_EQ(online->iface->iid(), QLatin1String(c.onlineIid));
    // objOnline carries a source interface with one event, NewData, under identifier 1 and without
    // parameters.
    ASSERT_NE(online->events, nullptr);
    EXPECT_EQ(online->events->name, QStringLiteral("__objOnline"));
    EXPECT_EQ(online->events->iid, QLatin1String(c.eventsIid));
    ASSERT_EQ(online->events->events.size(), 1u);
    EXPECT_EQ(online->events->events[0].name, QStringLiteral("NewData"));
    EXPECT_EQ(online->events->events[0].dispId, 1);
    EXPECT_TRUE(online->events->events[0].params.empty());

    // Member for member the same table as the Gaugeway library's.
    const std::vector<Member>& mine = online->iface->members();
    // Both identities must carry the Gaugeway objOnline table field for field. Only the names and
    // identifiers checked above may differ between libraries.
    const std::vector<Member>& reference = gaugeway().members();
    ASSERT_EQ(mine.size(), reference.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        SCOPED_TRACE(describe(reference[i]).toStdString());
        EXPECT_EQ(mine[i].position, reference[i].position);
        EXPECT_EQ(mine[i].dispId, reference[i].dispId);
        EXPECT_EQ(mine[i].name, reference[i].name);
        EXPECT_EQ(mine[i].kind, reference[i].kind);
        EXPECT_EQ(mine[i].result, reference[i].result);
        ASSERT_EQ(mine[i].params.size(), reference[i].params.size());
        for (std::size_t p = 0; p < mine[i].params.size(); ++p) {
            EXPECT_EQ(mine[i].params[p].type, reference[i].params[p].type);
            EXPECT_EQ(mine[i].params[p].byRef, reference[i].params[p].byRef);
        }
    }
}

// The name generator uses the library string, so the two instances are reported as Gaugeway and
// busreply.
INSTANTIATE_TEST_SUITE_P(
    Core, Identities,
    ::testing::Values(IdentityCase{false, "Gaugeway", "{DFC78D60-442E-11D3-85BF-0060087360B5}",
                                   "{DFC78D5C-442E-11D3-85BF-0060087360B5}", "{DFC78D5D-442E-11D3-85BF-0060087360B5}",
                                   "{DFC78D59-442E-11D3-85BF-0060087360B5}", "{DFC78D5A-442E-11D3-85BF-0060087360B5}",
                                   "{DFC78D5B-442E-11D3-85BF-0060087360B5}"},
                      IdentityCase{true, "busreply", "{D61679CA-9648-45B3-9A16-7D97BB640DF6}",
                                   "{204607C8-C5F2-4A45-A780-0FAE7468220A}", "{E6EE0F1B-1139-4A62-85C5-29AFA58D9EA6}",
                                   "{DE60CAC7-B0EB-4B8B-8206-6CF70A7B5301}", "{7D0B9E36-2E81-4A75-BB49-51DDDC424515}",
                                   "{4D5C922C-120E-40B3-A835-9C968C12BF36}"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.library); });

// A put and a get through each of the three bindings reach the same slot.
TEST_F(CoreTest, NameDispIdAndPositionBindingsGiveTheSameResult)
{
    // One tank with CompID 101; tank(1) is its record, so the values set here are what a get with
    // CompID 101 returns.
    useTanks({101});
    tank(1).Ullage.Value = 4.25;
    tank(1).Temp1.Value = 1.5;
    auto online = newOnline();

    // args is refilled before each call because invoke works on the vector itself, and a
    // by-reference argument can come back changed.
    std::vector<Variant> args{Variant(int32_t{101})};
    const Variant byName = online->invoke(QStringLiteral("ullage"), PropertyGet, args);
    args = {Variant(int32_t{101})};
    // The name is matched without regard to case, and a kind mask holding both PropertyGet and
    // Method still finds the get.
    const Variant byUpperName = online->invoke(QStringLiteral("ULLAGE"), PropertyGet | Method, args);
    args = {Variant(int32_t{101})};
    // 0x680300EB is the Ullage family's identifier, shared by its put and get, so the kind selects
    // the get here.
    const Variant byId = online->invokeId(0x680300EB, PropertyGet, args);
    args = {Variant(int32_t{101})};
    // Position 6 is the Ullage get; invokeMember takes the member itself and does no lookup.
    const Variant byPosition = online->invokeMember(*online->iface().byPosition(6), args);
    for (const Variant& v : {byName, byUpperName, byId, byPosition}) {
        ASSERT_TRUE(v.holds<double>());
        EXPECT_EQ(v.toDouble(), 4.25);
    }

    // Puts: by name, by identifier and kind, by position (Temp1 put is 47).
    args = {Variant(int32_t{101}), Variant(2.0)};
    online->invoke(QStringLiteral("temp1"), PropertyPut, args);
    EXPECT_EQ(tank(1).Temp1.Value, 2.0);
    args = {Variant(int32_t{101}), Variant(3.0)};
    // 0x680300C7 is Temp1's identifier: 0x680300EB less 6 times its family index of 6.
    online->invokeId(0x680300C7, PropertyPut, args);
    EXPECT_EQ(tank(1).Temp1.Value, 3.0);
    args = {Variant(int32_t{101}), Variant(4.0)};
    online->invokeMember(*online->iface().byPosition(47), args);
    EXPECT_EQ(tank(1).Temp1.Value, 4.0);

    // A by-reference CompID comes back as the member saw it (32-bit); a
    // by-value argument stays as the caller passed it.
    args = {Variant(int16_t{101})};
    EXPECT_TRUE(online->invoke(QStringLiteral("ExistsCompID"), Method, args).toBool());
    // ExistsCompID's parameter is I4 by reference, so the 16-bit 101 comes back as a 32-bit value
    // after the call.
    EXPECT_TRUE(args[0].holds<int32_t>());
    args = {Variant(int16_t{1})};
    // GetCompID counts from 1, so index 1 gives the CompID of the first tank, 101. The index is
    // passed by value, so the argument keeps its 16-bit type.
    EXPECT_EQ(online->invoke(QStringLiteral("GetCompID"), PropertyGet, args).toInt32(), 101);
    EXPECT_TRUE(args[0].holds<int16_t>());

    // A name the interface does not have, and a kind a member does not have.
    args = {};
    // An unknown name raises NotSupported.
    EXPECT_EQ(errorOf([&] { online->invoke(QStringLiteral("Ullages"), PropertyGet, args); }),
              runtime::err::NotSupported);
    args = {Variant(int32_t{101}), Variant(1.0)};
    // ExistUllage exists only as a get, so asking for its put raises the same NotSupported as an
    // unknown name.
    EXPECT_EQ(errorOf([&] { online->invoke(QStringLiteral("ExistUllage"), PropertyPut, args); }),
              runtime::err::NotSupported);
}

} // namespace
