// The results store without the bus: the member tables, the values, the
// strength, GZ and over-load-limit tables, the compartments and FM, all
// called through the same member tables that clients use.
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "results/comp.h"
#include "results/res_main.h"
#include "results/results.h"
#include "results/tallybox_library.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include "tests/harness/errors.h"

using harness::errorOf;

using namespace automation;
using results::field;

namespace {

Variant text(const char* s)
{
    return Variant(QString::fromUtf8(s));
}

// Builds a double array whose first index is lowerBound, so its items run from lowerBound to
// lowerBound + size - 1; the tests move that bound to reach the store's index checks.
Array doubles(int32_t lowerBound, std::initializer_list<double> values)
{
    Array a{code(VarType::R8), lowerBound, {}};
    for (double v : values)
        a.items.emplace_back(v);
    return a;
}

// The same for texts, the element type SetExeededLoadLimitTanks takes.
Array texts(int32_t lowerBound, std::initializer_list<const char*> values)
{
    Array a{code(VarType::BStr), lowerBound, {}};
    for (const char* v : values)
        a.items.push_back(text(v));
    return a;
}

// Each test gets a reset store state and a ResMain made through the library, and works on the
// Results that ResMain's ResObj hands out, which is the same object sharedResults gives.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        results::storeState() = {};
        // Creating the ResMain makes the shared Results, so ResObj has one to hand out.
        resMain = results::library().classByName(QStringLiteral("ResMain"))->create();
        store = resMain->get(QStringLiteral("ResObj")).toObject();
        ASSERT_TRUE(store);
    }
    void TearDown() override
    {
        runtime::resetUserLocale();
        results::storeState() = {};
    }

    Variant get(const QString& name) { return store->get(name); }
    void put(const QString& name, const Variant& value) { store->put(name, value); }
    // All calls go through invoke by name, as a client's would; by-reference arguments come back
    // changed in args.
    Variant invoke(const char* name, std::vector<Variant>& args)
    {
        return store->invoke(QString::fromLatin1(name), Method, args);
    }

    std::shared_ptr<ServerObject> resMain;
    DispatchPtr store;
};

} // namespace

// The counts, identifiers and positions form the contract the test checks, so any change to the
// member table shows here.
TEST(ResultsLayout, SlotsPositionsAndIdentifiersFollowTheContract)
{
    const Interface& iface = *results::resultsClass().iface;
    ASSERT_EQ(iface.members().size(), 437u);
    EXPECT_EQ(iface.iid(), QStringLiteral("{5AE17B22-68C8-4CED-A448-7C758D796DF9}"));

    struct Case {
        int position;
        const char* name;
        Kind kind;
        uint32_t dispId;
    };
    // Positions count from 1; a Let and its Get sit next to each other under one identifier, as
    // ActStrLimName shows.
    const Case cases[] = {
        {1, "SetStrData", Method, 0x600301B9},
        {2, "GetStrData", Method, 0x600301BA},
        {3, "ActStrLimName", PropertyPut, 0x680301B8},
        {4, "ActStrLimName", PropertyGet, 0x680301B8},
        {5, "NumbOfStrROP", PropertyPut, 0x680301B7},
        {10, "VesselName", PropertyGet, 0x680301B5},
        {22, "DQTAbondonTime", PropertyGet, 0x680301AF},
        {23, "PredObjectPointer", PropertyPut, 0x680301AE},
        {24, "EnviromentObjectPointer", PropertyPut, 0x680301AD},
        {25, "CompAdd", Method, 0x600301BB},
        {26, "CreateXMLStabResults", Method, 0x600301BC},
        {27, "FM", Method, 0x600301BF},
        {28, "HasUserLimMaxDraft", PropertyPut, 0x680301AC},
        {167, "HasD", PropertyGet, 0x68030167},
        {168, "UserLimMaxDraft", PropertyPut, 0x68030166},
        {188, "SetExeededLoadLimitTanks", Method, 0x600301C0},
        {189, "GetExeededLoadLimitTank", Method, 0x600301C1},
        {190, "GrainResidualArea", PropertyPut, 0x6803015C},
        {429, "ProvCrewStore_VCGMom", PropertyGet, 0x680300E5},
        {430, "SendEventNewStressResults", Method, 0x600301C2},
        {431, "SendEventNewStabResults", Method, 0x600301C3},
        {432, "SetGZSplinedReadoutpoints", Method, 0x600301C4},
        {437, "GetGZAreas", Method, 0x600301C9},
    };
    for (const Case& c : cases) {
        const Member* m = iface.byPosition(c.position);
        ASSERT_TRUE(m) << c.position;
        EXPECT_EQ(m->name, QString::fromLatin1(c.name)) << c.position;
        EXPECT_EQ(m->kind, c.kind) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(m->dispId), c.dispId) << c.name;
    }

    // Every Let is followed by its Get under the same identifier, except the
    // two object references; property identifiers count down without a gap.
    int properties = 0;
    for (const Member& m : iface.members()) {
        EXPECT_TRUE(std::all_of(m.params.begin(), m.params.end(), [](const Param& p) { return p.byRef; })) << m.name.toStdString();
        if (m.kind == Method)
            continue;
        if (m.kind == PropertyPut) {
            // Example: ActStrLimName is the first Let and gets 0x680301B8, and NumbOfStrROP, the
            // second, gets 0x680301B7; methods are skipped and do not count.
            EXPECT_EQ(static_cast<uint32_t>(m.dispId), 0x680301B8u - static_cast<uint32_t>(properties)) << m.name.toStdString();
            ++properties;
            const Member* next = iface.byPosition(m.position + 1);
            // A Let whose value is an object (Dispatch) has no Get; reading PredObjectPointer
            // raises NotSupported, as InitialValues checks.
            const bool letOnly = m.params.at(0).type == code(VarType::Dispatch);
            EXPECT_EQ(next->kind == PropertyGet && next->dispId == m.dispId, !letOnly) << m.name.toStdString();
        }
    }
    EXPECT_EQ(properties, 212);

    // Names as clients spell them; the private writers are not members.
    for (const char* name : {"MaxlsPercentPos", "StabiliyRange", "HasStabilityRange", "GZMax_over30",
                             "HasGZMax_Over30", "DQTAbondonTime", "EnviromentObjectPointer"})
        EXPECT_NE(iface.dispIdOf(QString::fromLatin1(name)), -1) << name;
    EXPECT_EQ(iface.dispIdOf(QStringLiteral("WriteXmlTag")), -1);
    EXPECT_EQ(iface.dispIdOf(QStringLiteral("WriteXmlElement")), -1);

    // FM takes a Variant value and a 2-byte integer count of decimals, and returns a double.
    const Member* fm = iface.byName(QStringLiteral("FM"), Method);
    ASSERT_EQ(fm->params.size(), 2u);
    EXPECT_EQ(fm->params[0].type, code(VarType::Variant));
    EXPECT_EQ(fm->params[1].type, code(VarType::I2));
    EXPECT_EQ(fm->result, code(VarType::R8));
    const Member* tanks = iface.byName(QStringLiteral("SetExeededLoadLimitTanks"), Method);
    EXPECT_EQ(tanks->params.at(1).type, arrayOf(VarType::BStr));
    EXPECT_EQ(tanks->result, code(VarType::Variant));
    EXPECT_EQ(iface.byName(QStringLiteral("SetStrData"), Method)->result, code(VarType::Empty));
}

TEST(ResultsLayout, LibraryClassesAndEvents)
{
    const Library& lib = results::library();
    EXPECT_EQ(lib.name, QStringLiteral("Tallybox"));
    EXPECT_EQ(lib.libid, QStringLiteral("{10776E54-BD97-44F4-9E1C-7800FB01B48A}"));
    EXPECT_EQ(lib.major, 3);
    EXPECT_EQ(lib.minor, 0);

    const ClassInfo* resMain = lib.classById(QStringLiteral("tallybox.resmain"));
    ASSERT_TRUE(resMain);
    EXPECT_EQ(resMain->clsid, QStringLiteral("{B5F44C5F-D578-4477-8D60-0077A81424DC}"));
    EXPECT_EQ(resMain->iface->iid(), QStringLiteral("{3ACF07AF-C6EC-4549-B126-8A6B207D2193}"));
    ASSERT_EQ(resMain->iface->members().size(), 1u);
    EXPECT_EQ(resMain->iface->byPosition(1)->dispId, 0x68030000);
    EXPECT_EQ(resMain->iface->byPosition(1)->kind, PropertyGet);

    const ClassInfo* results = lib.classByName(QStringLiteral("Results"));
    // Results cannot be created and has no progId; clients reach it through ResMain's ResObj.
    EXPECT_FALSE(results->creatable);
    EXPECT_TRUE(results->progId.isEmpty());
    EXPECT_EQ(results->clsid, QStringLiteral("{4E96F9D3-3C26-4BEC-A34A-D2999988183C}"));
    ASSERT_TRUE(results->events);
    EXPECT_EQ(results->events->iid, QStringLiteral("{88346341-DAC4-4702-9988-06D99C3F242E}"));
    ASSERT_EQ(results->events->events.size(), 2u);
    EXPECT_EQ(results->events->events[0].name, QStringLiteral("NewStressResults"));
    EXPECT_EQ(results->events->events[0].dispId, 1);
    EXPECT_EQ(results->events->events[1].name, QStringLiteral("NewStabResults"));
    EXPECT_EQ(results->events->events[1].dispId, 2);

    const ClassInfo* comp = lib.classById(QStringLiteral("{9F8E260E-97CC-4DDB-83BC-3EAF5B214BD4}"));
    ASSERT_TRUE(comp);
    EXPECT_EQ(comp->progId, QStringLiteral("Tallybox.clsComp"));
    EXPECT_EQ(comp->iface->iid(), QStringLiteral("{2994B74E-7BFB-430B-B73A-F9F9F8AFC39E}"));
    const auto& members = comp->iface->members();
    ASSERT_EQ(members.size(), 20u);
    EXPECT_EQ(members.front().name, QStringLiteral("CompCode"));
    EXPECT_EQ(members.front().kind, PropertyPut);
    EXPECT_EQ(members.front().dispId, 0x68030012);
    EXPECT_EQ(members.back().name, QStringLiteral("CompId"));
    EXPECT_EQ(members.back().kind, PropertyGet);
    EXPECT_EQ(members.back().dispId, 0x68030009);
    EXPECT_EQ(comp->iface->byName(QStringLiteral("Damage"), PropertyGet)->result, code(VarType::Bool));
}

TEST_F(Store, EveryResMainHandsOutTheOneResultsMadeWithTheFirst)
{
    // Reset again so that the first ResMain below is made with no shared Results around.
    results::storeState() = {};
    auto first = results::library().classByName(QStringLiteral("ResMain"))->create();
    // Made with the ResMain, before any ResObj.
    const auto shared = results::storeState().sharedResults;
    ASSERT_TRUE(shared);
    auto second = results::library().classByName(QStringLiteral("ResMain"))->create();
    EXPECT_EQ(first->get(QStringLiteral("ResObj")).toObject(), shared);
    EXPECT_EQ(second->get(QStringLiteral("ResObj")).toObject(), shared);
    // Clients letting go of every ResMain does not end it.
    first.reset();
    second.reset();
    EXPECT_EQ(results::storeState().sharedResults, shared);
}

TEST_F(Store, InitialValues)
{
    const std::pair<const char*, Variant> cases[] = {
        {"TDUllage", Variant(-987654321.0)}, {"TDInnage", Variant(-987654321.0)}, {"TDGSMom", Variant(-987654321.0)},
        {"DraftFP", Variant(0.0)},           {"Ballast_Weight", Variant(0.0)},    {"VesselName", text("")},
        {"MaxSFPos", text("")},              {"HasSF", Variant(false)},           {"HasDraftFP", Variant(false)},
        {"NumbOfStrROP", Variant(int32_t(0))}, {"ActStrLimName", text("")},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(get(QString::fromLatin1(name)), expected) << name;

    // Counts every Get that starts at -987654321.0; the three TD members above are among the
    // eight.
    int tankData = 0;
    for (const Member& m : results::resultsClass().iface->members())
        if (m.kind == PropertyGet && get(m.name) == Variant(-987654321.0))
            ++tankData;
    EXPECT_EQ(tankData, 8);
    EXPECT_EQ(errorOf([&] { get(QStringLiteral("PredObjectPointer")); }), runtime::err::NotSupported);
}

TEST_F(Store, AWriteIsStoredAsGivenAndChangesNothingElse)
{
    // A snapshot of every readable member before the four writes, to show that no member shares
    // its value with another.
    std::map<QString, Variant> before;
    for (const Member& m : results::resultsClass().iface->members())
        if (m.kind == PropertyGet)
            before[m.name] = get(m.name);

    put(QStringLiteral("Ballast_Weight"), Variant(120.5));
    put(QStringLiteral("HasDraftFP"), Variant(true));
    put(QStringLiteral("MaxlsPercentPos"), text("Fr 112"));
    put(QStringLiteral("NumbOfStrROP"), Variant(int32_t(57)));
    EXPECT_EQ(get(QStringLiteral("Ballast_Weight")), Variant(120.5));
    EXPECT_EQ(get(QStringLiteral("HasDraftFP")), Variant(true));
    EXPECT_EQ(get(QStringLiteral("MaxlsPercentPos")), text("Fr 112"));
    EXPECT_EQ(get(QStringLiteral("NumbOfStrROP")), Variant(int32_t(57)));

    const QStringList written{QStringLiteral("Ballast_Weight"), QStringLiteral("HasDraftFP"),
                              QStringLiteral("MaxlsPercentPos"), QStringLiteral("NumbOfStrROP")};
    for (const auto& [name, value] : before) {
        if (written.contains(name))
            continue;
        EXPECT_EQ(get(name), value) << name.toStdString();
    }
}

TEST_F(Store, AnObjectReferenceIsKeptUntilReplacedOrCleared)
{
    // The store's own reference keeps the object alive after the local DispatchPtr is gone;
    // putting an empty reference releases it.
    std::weak_ptr<Dispatch> weak;
    {
        DispatchPtr object = results::library().classByName(QStringLiteral("clsComp"))->create();
        weak = object;
        put(QStringLiteral("PredObjectPointer"), Variant(object));
    }
    EXPECT_FALSE(weak.expired());
    put(QStringLiteral("PredObjectPointer"), Variant(DispatchPtr()));
    EXPECT_TRUE(weak.expired());
}

TEST_F(Store, StrengthTableRowsZeroToHundred)
{
    // A row is the index, the name and eight numbers from first to first + 7.
    auto row = [](int32_t rop, const char* name, double first) {
        std::vector<Variant> args{Variant(rop), text(name)};
        for (int k = 0; k < 8; ++k)
            args.emplace_back(first + k);
        return args;
    };
    // GetStrData writes into the by-reference arguments; the placeholders show when it leaves them
    // alone.
    auto read = [&](int32_t rop) {
        std::vector<Variant> args{Variant(rop), text("as passed")};
        for (int k = 0; k < 8; ++k)
            args.emplace_back(-1.0);
        invoke("GetStrData", args);
        return args;
    };

    // Example: row 5 is stored with 50 to 57 and read back the same; rows 0 and 100 are the two
    // ends.
    for (int32_t rop : {0, 5, 100}) {
        auto args = row(rop, "84.5", rop * 10.0);
        invoke("SetStrData", args);
        const auto back = read(rop);
        EXPECT_EQ(back[1], text("84.5")) << rop;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(back[std::size_t(k) + 2], Variant(rop * 10.0 + k)) << rop;
    }

    // Outside 0 to 100: nothing stored, nothing read, no error.
    for (int32_t rop : {-1, 101}) {
        auto args = row(rop, "7", 5555.0);
        invoke("SetStrData", args);
        const auto back = read(rop);
        EXPECT_EQ(back[1], text("as passed")) << rop;
        EXPECT_EQ(back[2], Variant(-1.0)) << rop;
    }
    // Row 100 still holds 1000, so the write to row 101 did not spill into it.
    EXPECT_EQ(read(100)[2], Variant(1000.0));

    // A name that is no number keeps the row's name; the numbers are stored.
    auto renamed = row(0, "Fr 12", 1.0);
    invoke("SetStrData", renamed);
    const auto row0 = read(0);
    EXPECT_EQ(row0[1], text("84.5"));
    EXPECT_EQ(row0[2], Variant(1.0));
    EXPECT_EQ(row0[9], Variant(8.0));

    // A row never written.
    const auto empty = read(42);
    EXPECT_EQ(empty[1], text("0"));
    EXPECT_EQ(empty[9], Variant(0.0));

    // Names follow the user's locale both ways.
    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    auto german = row(7, "84,5", 0.5);
    invoke("SetStrData", german);
    // The name is read back in the German form "84,5", with the comma as decimal separator.
    EXPECT_EQ(read(7)[1], text("84,5"));
}

TEST_F(Store, GZArmsAndAreasByExactAngle)
{
    std::vector<Variant> arm{Variant(10.0), Variant(-7.0)};
    // Before any read-out points: nothing found, nothing changed.
    invoke("SetGZArms", arm);
    invoke("GetGZArms", arm);
    invoke("GetGZAreas", arm);
    EXPECT_EQ(arm[1], Variant(-7.0));

    // Read-out points: a count of 3 and the angles 0, 10 and 20, from index 0.
    std::vector<Variant> points{Variant(int32_t(3)), Variant(doubles(0, {0, 10, 20}))};
    invoke("SetGZSplinedReadoutpoints", points);
    std::vector<Variant> set{Variant(10.0), Variant(0.5)};
    invoke("SetGZArms", set);
    std::vector<Variant> area{Variant(20.0), Variant(1.25)};
    invoke("SetGZAreas", area);

    struct Case {
        const char* method;
        double angle;
        double expected;
    };
    // Lookups match an angle exactly: 15 lies between points and is not found, leaving -7; 20 is a
    // point whose arm was never set and reads 0, as 10 does for areas.
    for (const Case& c : {Case{"GetGZArms", 10, 0.5}, Case{"GetGZArms", 15, -7}, Case{"GetGZArms", 20, 0},
                          Case{"GetGZAreas", 20, 1.25}, Case{"GetGZAreas", 10, 0}, Case{"GetGZAreas", 15, -7}}) {
        std::vector<Variant> args{Variant(c.angle), Variant(-7.0)};
        invoke(c.method, args);
        EXPECT_EQ(args[1], Variant(c.expected)) << c.method << " " << c.angle;
    }

    // New read-out points empty the arms and areas.
    std::vector<Variant> again{Variant(int32_t(2)), Variant(doubles(0, {10, 30}))};
    // Two new points, 10 and 30: the arm set at 10 before is gone and reads 0.
    invoke("SetGZSplinedReadoutpoints", again);
    std::vector<Variant> cleared{Variant(10.0), Variant(-7.0)};
    invoke("GetGZArms", cleared);
    EXPECT_EQ(cleared[1], Variant(0.0));
}

TEST_F(Store, GZScansBeyondTheReadOutPointsFail)
{
    // More points announced than the angle array holds: arms stop at the
    // first match, areas scan all and run past the end.
    std::vector<Variant> points{Variant(int32_t(5)), Variant(doubles(0, {0, 10, 20}))};
    // With a count of 5 and three angles, the scan may reach indices 3 and 4, which the array
    // lacks.
    invoke("SetGZSplinedReadoutpoints", points);
    std::vector<Variant> found{Variant(10.0), Variant(0.0)};
    // 10 is matched at index 1, so the arm scan stops before leaving the array.
    EXPECT_EQ(errorOf([&] { invoke("GetGZArms", found); }), 0);
    std::vector<Variant> missing{Variant(15.0), Variant(0.0)};
    // 15 is not among the angles, so the scan goes on to index 3 and fails there.
    EXPECT_EQ(errorOf([&] { invoke("GetGZArms", missing); }), runtime::err::SubscriptOutOfRange);
    // Areas scan every point even after a match, so angle 10 fails too.
    EXPECT_EQ(errorOf([&] { invoke("GetGZAreas", found); }), runtime::err::SubscriptOutOfRange);

    // An angle array that does not start at 0.
    std::vector<Variant> fromOne{Variant(int32_t(3)), Variant(doubles(1, {0, 10, 20}))};
    invoke("SetGZSplinedReadoutpoints", fromOne);
    // The array holds indices 1 to 3 and has no index 0.
    EXPECT_EQ(errorOf([&] { invoke("SetGZArms", found); }), runtime::err::SubscriptOutOfRange);

    // Calculation angles: the count decides how many are taken.
    std::vector<Variant> calc{Variant(int32_t(3)), Variant(doubles(0, {1, 2, 3}))};
    EXPECT_EQ(errorOf([&] { invoke("SetGZCalculationAngles", calc); }), 0);
    std::vector<Variant> tooMany{Variant(int32_t(4)), Variant(doubles(0, {1, 2, 3}))};
    EXPECT_EQ(errorOf([&] { invoke("SetGZCalculationAngles", tooMany); }), runtime::err::SubscriptOutOfRange);
    std::vector<Variant> none{Variant(int32_t(0)), Variant(doubles(0, {1}))};
    EXPECT_EQ(errorOf([&] { invoke("SetGZCalculationAngles", none); }), runtime::err::SubscriptOutOfRange);

    std::vector<Variant> notAnArray{Variant(int32_t(3)), Variant(1.0)};
    // A plain number where the array is expected gives TypeMismatch, not a subscript error.
    EXPECT_EQ(errorOf([&] { invoke("SetGZSplinedReadoutpoints", notAnArray); }), runtime::err::TypeMismatch);
}

TEST_F(Store, ArraysEndingPastTheLargestIndexGiveASubscriptError)
{
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    // The last index of each array is lowerBound + size - 1: from lower bound Max - 1, two items
    // end at Max and are refused, while one item ends at Max - 1 and is accepted; an empty array
    // from Min ends at Min - 1, outside int32_t, and is refused.
    const struct {
        const char* method;
        int32_t count;
        Array array;
        int error;
    } cases[] = {
        {"SetGZSplinedReadoutpoints", 1, doubles(Max, {5}), runtime::err::SubscriptOutOfRange},
        {"SetGZSplinedReadoutpoints", 2, doubles(Max - 1, {5, 6}), runtime::err::SubscriptOutOfRange},
        {"SetGZSplinedReadoutpoints", 0, doubles(Min, {}), runtime::err::SubscriptOutOfRange},
        {"SetGZSplinedReadoutpoints", 1, doubles(Max - 1, {5}), 0}, // the last valid index
        {"SetGZCalculationAngles", 1, doubles(Max, {5}), runtime::err::SubscriptOutOfRange},
        {"SetExeededLoadLimitTanks", 1, texts(Max, {"A", "B"}), runtime::err::SubscriptOutOfRange},
        {"SetExeededLoadLimitTanks", Max, texts(Max - 2, {"A", "B"}), runtime::err::SubscriptOutOfRange},
        {"SetExeededLoadLimitTanks", 2, texts(Min, {"A", "B", "C"}), runtime::err::SubscriptOutOfRange},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args{Variant(c.count), Variant(c.array)};
        // The message names the method and the lower bound, since several cases share a method.
        EXPECT_EQ(errorOf([&] { invoke(c.method, args); }), c.error) << c.method << " from " << c.array.lowerBound;
    }
}

TEST_F(Store, ListCountsAreCheckedAgainstTheArrayBeforeTheListIsMade)
{
    std::vector<Variant> three{Variant(int32_t(3)), Variant(doubles(0, {1, 2, 3}))};
    invoke("SetGZCalculationAngles", three);
    // calcAngles is read from the shared Results directly; the three angles were kept.
    EXPECT_EQ(results::sharedResults()->calcAngles().items.size(), 3u);

    // A count far beyond the array: an error at once, and no list kept
    // (a list of the count's size would hold on to its memory).
    for (const int32_t count : {1000000, std::numeric_limits<int32_t>::max(), 4, 0, -1}) {
        std::vector<Variant> args{Variant(count), Variant(doubles(0, {1, 2, 3}))};
        EXPECT_EQ(errorOf([&] { invoke("SetGZCalculationAngles", args); }), runtime::err::SubscriptOutOfRange) << count;
        EXPECT_TRUE(results::sharedResults()->calcAngles().items.empty()) << count;
    }
    // An array that does not start at 0 does not hold angle 0.
    std::vector<Variant> fromOne{Variant(int32_t(2)), Variant(doubles(1, {1, 2, 3}))};
    EXPECT_EQ(errorOf([&] { invoke("SetGZCalculationAngles", fromOne); }), runtime::err::SubscriptOutOfRange);
    EXPECT_TRUE(results::sharedResults()->calcAngles().items.empty());
}

TEST_F(Store, OverLoadLimitTanksAndTheirArrayBounds)
{
    // GetExeededLoadLimitTank numbers tanks from 1 and writes the name into the by-reference
    // second argument; the error, when asked for, is handed out, and the name is returned either
    // way.
    auto tank = [&](int32_t no, int* error = nullptr) {
        std::vector<Variant> args{Variant(no), text("unchanged")};
        const int e = errorOf([&] { invoke("GetExeededLoadLimitTank", args); });
        if (error)
            *error = e;
        return args[1].toString();
    };
    auto setTanks = [&](int32_t count, const Array& names) {
        std::vector<Variant> args{Variant(count), Variant(names)};
        return errorOf([&] { invoke("SetExeededLoadLimitTanks", args); });
    };

    EXPECT_EQ(tank(1), QStringLiteral("unchanged")); // before any list

    // The caller's shape: bounds 0 to count, names in 0 to count - 1.
    EXPECT_EQ(setTanks(2, texts(0, {"DB1", "DB2", ""})), 0);
    EXPECT_EQ(tank(1), QStringLiteral("DB1"));
    EXPECT_EQ(tank(2), QStringLiteral("DB2"));
    int error = 0;
    tank(3, &error);
    EXPECT_EQ(error, runtime::err::SubscriptOutOfRange);

    // Exactly count entries from 0: the last name does not fit.
    EXPECT_EQ(setTanks(2, texts(0, {"WB1", "WB2"})), runtime::err::SubscriptOutOfRange);
    // Names copied before the failing index are kept: tank 1 reads WB1 although the call failed.
    EXPECT_EQ(tank(1), QStringLiteral("WB1"));
    tank(2, &error);
    EXPECT_EQ(error, runtime::err::SubscriptOutOfRange);

    // From 1: fails at the first copy, nothing stored.
    EXPECT_EQ(setTanks(2, texts(1, {"FP", "AP", "X"})), runtime::err::SubscriptOutOfRange);
    // The list of the count's size is made before the first copy fails, so tank 1 reads an empty
    // name rather than leaving the argument alone.
    EXPECT_EQ(tank(1), QString());

    // A count of 0 hands nothing out any more.
    EXPECT_EQ(setTanks(2, texts(0, {"DB1", "DB2", ""})), 0);
    EXPECT_EQ(setTanks(0, texts(0, {})), 0);
    // With a count of 0, no tank is out of range: the argument stays as passed and there is no
    // error.
    EXPECT_EQ(tank(1, &error), QStringLiteral("unchanged"));
    EXPECT_EQ(error, 0);

    std::vector<Variant> notAnArray{Variant(int32_t(1)), text("DB1")};
    EXPECT_EQ(errorOf([&] { invoke("SetExeededLoadLimitTanks", notAnArray); }), runtime::err::TypeMismatch);
}

TEST_F(Store, CompAddKeepsOneRecordPerIdentifierInFirstOrder)
{
    // Every record gets the same level, flow, density, type and name; only id, code, weight and
    // damage vary.
    auto add = [&](int32_t id, const char* code, double weight, bool damage) {
        std::vector<Variant> args{Variant(id), text(code), text("name"), Variant(1.5), Variant(60.0),
                                  Variant(weight), Variant(1.025), Variant(int32_t(2)), text("Ballast"),
                                  Variant(damage)};
        EXPECT_TRUE(invoke("CompAdd", args).isEmpty());
    };
    add(7, "WB7", 100, false);
    add(3, "WB3", 0, true);
    // Id 7 again replaces the first record's values while keeping its first place; a negative id
    // is taken like any other.
    add(7, "WB7a", 250, true);
    add(-3, "X", 5, false);

    // compartments() is reached by casting the DispatchPtr to Results.
    const auto& comps = std::static_pointer_cast<results::Results>(store)->compartments();
    ASSERT_EQ(comps.size(), 3u);
    struct Expected {
        int32_t id;
        const char* code;
        double weight;
        bool damage;
    };
    const Expected expected[] = {{7, "WB7a", 250, true}, {3, "WB3", 0, true}, {-3, "X", 5, false}};
    for (std::size_t i = 0; i < comps.size(); ++i) {
        const results::CompRecord& r = comps[i];
        // compField gives the position of a member's field in a CompRecord.
        EXPECT_EQ(r[results::compField("CompId")], Variant(expected[i].id)) << i;
        EXPECT_EQ(r[results::compField("CompCode")], text(expected[i].code)) << i;
        EXPECT_EQ(r[results::compField("Weight")], Variant(expected[i].weight)) << i;
        EXPECT_EQ(r[results::compField("Damage")], Variant(expected[i].damage)) << i;
        EXPECT_EQ(r[results::compField("Flow")], Variant(60.0)) << i;
        EXPECT_EQ(r[results::compField("Level")], Variant(1.5)) << i;
        EXPECT_EQ(r[results::compField("Density")], Variant(1.025)) << i;
        EXPECT_EQ(r[results::compField("CompType")], Variant(int32_t(2))) << i;
        EXPECT_EQ(r[results::compField("ComptypeName")], text("Ballast")) << i;
        EXPECT_EQ(r[results::compField("CompName")], text("name")) << i;
    }
}

TEST_F(Store, ClsCompIsAnIndependentRecord)
{
    // A clsComp made by the library starts at empty, false and zero values, and keeps what is put.
    DispatchPtr comp = results::library().classByName(QStringLiteral("clsComp"))->create();
    EXPECT_EQ(comp->get(QStringLiteral("CompCode")), text(""));
    EXPECT_EQ(comp->get(QStringLiteral("Damage")), Variant(false));
    EXPECT_EQ(comp->get(QStringLiteral("CompId")), Variant(int32_t(0)));
    comp->put(QStringLiteral("CompId"), Variant(int32_t(1012)));
    comp->put(QStringLiteral("Weight"), Variant(33.5));
    comp->put(QStringLiteral("Damage"), Variant(true));
    EXPECT_EQ(comp->get(QStringLiteral("CompId")), Variant(int32_t(1012)));
    EXPECT_EQ(comp->get(QStringLiteral("Weight")), Variant(33.5));
    EXPECT_EQ(comp->get(QStringLiteral("Damage")), Variant(true));
    EXPECT_EQ(comp->get(QStringLiteral("Density")), Variant(0.0));
    // Making and filling a clsComp adds nothing to the store's compartments.
    EXPECT_TRUE(std::static_pointer_cast<results::Results>(store)->compartments().empty());
}

TEST_F(Store, FMRoundsThroughTheNumberText)
{
    struct Case {
        Variant value;
        int16_t numDec;
        double expected;
    };
    // Halves round away from zero: 2.25 to one decimal gives 2.3, and -2.5 to none gives -3;
    // numDec -1 returns the value unrounded, and a text or an integer is taken as a number.
    const Case cases[] = {
        {Variant(2.7), 0, 3.0},       {Variant(2.7), -1, 2.7},      {Variant(1.23456), 2, 1.23},
        {Variant(-2.5), 0, -3.0},     {Variant(2.25), 1, 2.3},      {text("2.75"), 1, 2.8},
        {Variant(int32_t(7)), 2, 7.0}, {Variant(1.23456789), -1, 1.23456789},
    };
    for (const Case& c : cases) {
        std::vector<Variant> args{c.value, Variant(c.numDec)};
        EXPECT_EQ(invoke("FM", args), Variant(c.expected)) << c.value.toString().toStdString() << " " << c.numDec;
    }

    // A negative value that rounds to zero gives plain zero, not -0.
    std::vector<Variant> tiny{Variant(-0.001), Variant(int16_t(2))};
    // Unlike the result file, where such a value shows as "-0", FM gives zero with no sign.
    EXPECT_FALSE(std::signbit(invoke("FM", tiny).toDouble()));

    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    // Text is read with the user locale, so "2,75" under German is 2.75 and rounds to 2.8.
    std::vector<Variant> german{text("2,75"), Variant(int16_t(1))};
    EXPECT_EQ(invoke("FM", german), Variant(2.8));

    QString description;
    std::vector<Variant> notANumber{text("abc"), Variant(int16_t(2))};
    EXPECT_EQ(errorOf([&] { invoke("FM", notANumber); }, &description), runtime::err::TypeMismatch);
    // Error descriptions start with "Error in FM" and go on with the standard text of the error.
    EXPECT_EQ(description, QStringLiteral("Error in FM Type mismatch"));
    std::vector<Variant> badDecimals{Variant(2.7), Variant(int16_t(-2))};
    // numDec -1 means no rounding, but -2 is refused as an invalid call.
    EXPECT_EQ(errorOf([&] { invoke("FM", badDecimals); }, &description), runtime::err::InvalidCall);
    EXPECT_EQ(description, QStringLiteral("Error in FM Invalid procedure call or argument"));
}
