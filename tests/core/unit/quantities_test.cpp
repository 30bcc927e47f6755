// The objOnline members over the tank table: the 36 quantity families with
// their slot kinds and companions, the members before the first start, the
// table and common-data bounds, the ship values and the status members, and
// every member called by name reaching its own state.
#include "core_fixture.h"

using namespace automation;
using namespace core_test;
using core::SlotRef;
using core::TankRecord;

namespace {

// How a family's slot treats a put. A Measured slot keeps the client's value in SetValue, apart
// from the reading in Value. A Plain slot has one Value for both directions. A Text slot works
// like Plain but holds a string. The tests below check exactly this split.
enum class Kind { Measured, Plain, Text };

// One family in interface order: the value member's name, the infix of its four companions, the
// SDNumber member's name, the slot kind, and a function that finds the family's slot within a tank
// record.
struct FamilyCase {
    const char* value;
    const char* infix;
    const char* sdNumber;
    Kind kind;
    SlotRef (*slotOf)(TankRecord&);
};

// Builds a captureless lambda that returns the address of the named field as a SlotRef; such a
// lambda converts to the slotOf function pointer. The field's type picks which alternative of the
// variant is held.
#define SLOT_OF(field) [](TankRecord& t) -> SlotRef { return &t.field; }

// Interface order; the slot named is the record's field the family works on.
const FamilyCase families[] = {
    {"Ullage", "Ullage", "UllageSDNumber", Kind::Measured, SLOT_OF(Ullage)},
    {"CorrectedUllage", "CorrectedUllage", "CorrectedUllageSDNumber", Kind::Measured, SLOT_OF(CorrectedUllage)},
    {"Innage", "Innage", "InnageSDNumber", Kind::Measured, SLOT_OF(Innage)},
    {"CorrectedInnage", "CorrectedInnage", "CorrectedInnageSDNumber", Kind::Measured, SLOT_OF(CorrectedInnage)},
    {"Density", "Density", "DensitySDNumber", Kind::Measured, SLOT_OF(Density)},
    {"TempAverage", "TempAverage", "TempAverageSDNumber", Kind::Measured, SLOT_OF(TempAverage)},
    {"Temp1", "Temp1", "Temperature1SDNumber", Kind::Plain, SLOT_OF(Temp1)},
    {"Temp2", "Temp2", "Temperature2SDNumber", Kind::Plain, SLOT_OF(Temp2)},
    {"Temp3", "Temp3", "Temperature3SDNumber", Kind::Plain, SLOT_OF(Temp3)},
    {"Temp4", "Temp4", "Temperature4SDNumber", Kind::Plain, SLOT_OF(Temp4)},
    {"Temp5", "Temp5", "Temperature5SDNumber", Kind::Plain, SLOT_OF(Temp5)},
    {"LevelRate", "LevelRate", "LevelRateSDNumber", Kind::Plain, SLOT_OF(LevelRate)},
    {"Volume", "Volume", "VolumeSDNumber", Kind::Measured, SLOT_OF(Volume)},
    {"VolumeRate", "Volumerate", "VolumeRateSDNumber", Kind::Measured, SLOT_OF(VolumeRate)},
    {"Weight", "Weight", "WeightSDNumber", Kind::Measured, SLOT_OF(Weight)},
    {"Percent", "Percent", "PcntFulltankSDNumber", Kind::Measured, SLOT_OF(Percent)},
    {"UllageLimit", "UllageLimit", "UllageLimitSDNumber", Kind::Plain, SLOT_OF(UllageLimit)},
    {"InnageLimit", "InnageLimit", "InnageLimitSDNumber", Kind::Plain, SLOT_OF(InnageLimit)},
    {"Pressure", "Pressure", "PressureSDNumber", Kind::Plain, SLOT_OF(Pressure)},
    {"Gradelabel", "Gradelabel", "GradelabelSDNumber", Kind::Text, SLOT_OF(Gradelabel)},
    {"TanknameSaab", "TankNameSaab", "TanknameSaabSDNumber", Kind::Text, SLOT_OF(TanknameSaab)},
    {"VolumeOfAtmosphere", "VolumeOfAtmosphere", "VolumeOfAtmosphereSDNumber", Kind::Plain, SLOT_OF(VolumeOfAtmosphere)},
    {"Flexible1", "Flexible1", "Flexible1SDNumber", Kind::Measured, SLOT_OF(Flexible1)},
    {"Flexible2", "Flexible2", "Flexible2SDNumber", Kind::Measured, SLOT_OF(Flexible2)},
    {"Flexible3", "Flexible3", "Flexible3SDNumber", Kind::Measured, SLOT_OF(Flexible3)},
    {"Flexible4", "Flexible4", "Flexible4SDNumber", Kind::Measured, SLOT_OF(Flexible4)},
    {"Flexible5", "Flexible5", "Flexible5SDNumber", Kind::Measured, SLOT_OF(Flexible5)},
    {"Flexible6", "Flexible6", "Flexible6SDNumber", Kind::Measured, SLOT_OF(Flexible6)},
    {"Flexible7", "Flexible7", "Flexible7SDNumber", Kind::Measured, SLOT_OF(Flexible7)},
    {"Flexible8", "Flexible8", "Flexible8SDNumber", Kind::Measured, SLOT_OF(Flexible8)},
    {"Flexible9", "Flexible9", "Flexible9SDNumber", Kind::Measured, SLOT_OF(Flexible9)},
    {"MeasureA", "MeasureA", "MeasureASDNumber", Kind::Plain, SLOT_OF(MeasureA)},
    {"MeasureB", "MeasureB", "MeasureBSDNumber", Kind::Plain, SLOT_OF(MeasureB)},
    {"MeasureC", "MeasureC", "MeasureCSDNumber", Kind::Plain, SLOT_OF(MeasureC)},
    {"MeasureD", "MeasureD", "MeasureDSDNumber", Kind::Plain, SLOT_OF(MeasureD)},
    {"MeasureE", "MeasureE", "MeasureESDNumber", Kind::Plain, SLOT_OF(MeasureE)},
};

#undef SLOT_OF

// A slot's fields as the members see them, whatever its kind.
struct SlotView {
    // value holds the slot's Value whatever its type. setValue stays 0 for slots that are not
    // MeasuredSlot, since only those have one.
    Variant value;
    double setValue = 0;
    bool exist = false, writable = false, error = false;
    QString errorDesc;
};

// Reads a slot through whichever pointer type the SlotRef holds. The if constexpr keeps the
// SetValue read out of the instantiations for slot types that lack that field.
SlotView viewOf(SlotRef ref)
{
    return std::visit(
        [](auto* slot) {
            SlotView v;
            v.value = Variant(slot->Value);
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::MeasuredSlot>)
                v.setValue = slot->SetValue;
            v.exist = slot->Exist;
            v.writable = slot->Writable;
            v.error = slot->Error;
            v.errorDesc = slot->ErrorDesc;
            return v;
        },
        ref);
}

// Gives the slot a reading and its flags, as the storing and set-up would.
void prime(SlotRef ref, const Variant& reading)
{
    // Text slots take the reading as a string and the others as a double. All three flags are set
    // and ErrorDesc is Startup, so a primed slot differs in every field from the cleared state
    // that useTanks gives.
    std::visit(
        [&reading](auto* slot) {
            using S = std::remove_pointer_t<decltype(slot)>;
            if constexpr (std::is_same_v<S, core::TextSlot>)
                slot->Value = reading.toString();
            else
                slot->Value = reading.toDouble();
            slot->Exist = true;
            slot->Writable = true;
            slot->Error = true;
            slot->ErrorDesc = QStringLiteral("Startup");
        },
        ref);
}

// Two tanks with CompIDs 10 and 20, which are tank(1) and tank(2), and one objOnline made after
// they exist.
class Quantities : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        useTanks({10, 20});
        online = newOnline();
    }
    void TearDown() override
    {
        // Drops the fixture's objOnline before the base class tears the core down.
        online.reset();
        CoreTest::TearDown();
    }

    // A get of the named member with the CompID passed as a 32-bit argument, which is how every
    // family member takes it.
    Variant get(const QString& name, int32_t compId)
    {
        return call(*online, name, PropertyGet, {Variant(compId)});
    }

    std::shared_ptr<ServerObject> online;
};

// For each family: prime tank 2 only, read all seven members, then put into both tanks and see
// where the value lands for that slot kind.
TEST_F(Quantities, EveryFamilyReadsAndWritesItsOwnSlotByKind)
{
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.value);
        const QString value = QLatin1String(f.value);
        const QString infix = QLatin1String(f.infix);
        const bool text = f.kind == Kind::Text;
        const Variant reading = text ? Variant(QStringLiteral("reading")) : Variant(7.5);
        const Variant written = text ? Variant(QStringLiteral("written")) : Variant(5.25);

        // Clears both tanks again so the puts of the previous family cannot show up in this one.
        useTanks({10, 20});
        prime(f.slotOf(tank(2)), reading);

        // The getters of tank 2 return its slot; tank 1 keeps the cleared state.
        EXPECT_EQ(get(value, 20), reading);
        EXPECT_EQ(get(QStringLiteral("Exist") + infix, 20), Variant(true));
        EXPECT_EQ(get(QStringLiteral("Writable") + infix, 20), Variant(true));
        EXPECT_EQ(get(QStringLiteral("Error") + infix, 20), Variant(true));
        EXPECT_EQ(get(QStringLiteral("ErrorDesc") + infix, 20), Variant(QStringLiteral("Startup")));
        // The SDNumber is 0 because prime leaves it as useTanks set it.
        EXPECT_EQ(get(QLatin1String(f.sdNumber), 20), Variant(int32_t{0}));
        // Tank 1 was never primed, so its getters return the cleared flags and an empty
        // description.
        EXPECT_EQ(get(QStringLiteral("Exist") + infix, 10), Variant(false));
        EXPECT_EQ(get(QStringLiteral("ErrorDesc") + infix, 10), Variant(QString()));

        // A put is stored whatever Exist and Writable say (tank 1 has neither).
        call(*online, value, PropertyPut, {Variant(int32_t{10}), written});
        // Tank 2 has Exist and Writable set and tank 1 has neither, yet both puts are stored.
        call(*online, value, PropertyPut, {Variant(int32_t{20}), written});
        const SlotView one = viewOf(f.slotOf(tank(1)));
        const SlotView two = viewOf(f.slotOf(tank(2)));
        switch (f.kind) {
        case Kind::Measured:
            // The client's value goes to SetValue; the get still gives the reading.
            EXPECT_EQ(one.setValue, 5.25);
            EXPECT_EQ(two.setValue, 5.25);
            EXPECT_EQ(two.value, reading);
            EXPECT_EQ(get(value, 20), reading);
            break;
        case Kind::Plain:
        case Kind::Text:
            // One value for both directions: the get returns what was put.
            EXPECT_EQ(one.value, written);
            EXPECT_EQ(two.value, written);
            EXPECT_EQ(get(value, 20), written);
            break;
        }
        // The puts leave the flags as they were: tank 1 still does not exist, and tank 2 keeps all
        // three set.
        EXPECT_FALSE(one.exist);
        EXPECT_TRUE(two.exist && two.writable && two.error);
    }
}

// The text families store and return a string; a non-string put is converted to its text before it
// is stored.
TEST_F(Quantities, TextFamiliesTakeAndGiveText)
{
    call(*online, QStringLiteral("Gradelabel"), PropertyPut, {Variant(int32_t{10}), Variant(QStringLiteral("Crude"))});
    const Variant grade = get(QStringLiteral("Gradelabel"), 10);
    ASSERT_TRUE(grade.isString());
    EXPECT_EQ(grade.toString(), QStringLiteral("Crude"));
    // A number put into a text quantity becomes its text.
    call(*online, QStringLiteral("TanknameSaab"), PropertyPut, {Variant(int32_t{10}), Variant(int32_t{42})});
    // The stored value of tank(1), CompID 10, is the text 42.
    EXPECT_EQ(tank(1).TanknameSaab.Value, QStringLiteral("42"));
}

// A fresh core before any StartOnline. Every member that needs the tank table, the CompID index or
// the common data raises SubscriptOutOfRange. The members backed only by module variables read and
// write as usual.
TEST_F(CoreTest, BeforeTheFirstStartOnlyTheModuleVariableMembersWork)
{
    auto online = newOnline();
    const Variant compId(int32_t{1});
    struct Case {
        const char* name;
        uint16_t kind;
        std::vector<Variant> args;
    };
    // Everything that reads the tank table, the CompID index or the common data.
    const Case failing[] = {
        {"ExistsCompID", Method, {compId}},
        {"Ullage", PropertyPut, {compId, Variant(1.0)}},
        {"Ullage", PropertyGet, {compId}},
        {"ExistUllage", PropertyGet, {compId}},
        {"ErrorDescPressure", PropertyGet, {compId}},
        {"Gradelabel", PropertyPut, {compId, Variant(QStringLiteral("x"))}},
        {"MeasureESDNumber", PropertyGet, {compId}},
        {"IndexCount", PropertyGet, {}},
        {"GetCompID", PropertyGet, {Variant(int32_t{0})}},
        {"CommonDataType", PropertyGet, {Variant(int32_t{0})}},
        {"CommonDataType", PropertyPut, {Variant(int32_t{0}), Variant(int32_t{1})}},
        {"CommonDataValue", PropertyGet, {Variant(int32_t{0})}},
        {"CommonDataValue", PropertyPut, {Variant(int32_t{0}), Variant(1.0)}},
        {"CommonDataIndexMax", PropertyGet, {}},
        {"CommonDataExist", PropertyGet, {}},
    };
    for (const Case& c : failing) {
        // Copied because the cases are const and invoke works on the vector it is given.
        std::vector<Variant> args = c.args;
        EXPECT_EQ(errorOf([&] { online->invoke(QLatin1String(c.name), c.kind, args); }),
                  runtime::err::SubscriptOutOfRange)
            << c.name << " kind " << c.kind;
    }

    // Ship values, status and the gain switch are module variables.
    EXPECT_EQ(call(*online, QStringLiteral("DraftFore"), PropertyGet), Variant(0.0));
    call(*online, QStringLiteral("DraftFore"), PropertyPut, {Variant(7.5)});
    // A ship put lands in ShipValuesOut.
    EXPECT_EQ(state().ShipValuesOut[core::Ship::DraftFore].Value, 7.5);
    EXPECT_EQ(call(*online, QStringLiteral("error"), PropertyGet), Variant(false));
    EXPECT_EQ(call(*online, QStringLiteral("ErrorDescription"), PropertyGet), Variant(QString()));
    EXPECT_EQ(call(*online, QStringLiteral("NoRead"), PropertyGet), Variant(false));
    call(*online, QStringLiteral("IgnoreGainAndOffset"), PropertyPut, {Variant(true)});
    EXPECT_TRUE(state().IgnoreGainAndOffset);
    // Update and StopOnline raise nothing before a start. StopOnline here neither reaches the
    // side's stop nor ends the process.
    call(*online, QStringLiteral("Update"), Method);
    call(*online, QStringLiteral("StopOnline"), Method);
    EXPECT_EQ(side.stopCalls, 0);
    EXPECT_EQ(processEnds, 0);
}

// IndexCount is the number of tanks. GetCompID of index i, from 1 to IndexCount, is the CompID of
// the i-th tank in the order given to useTanks, not sorted: with 30, 10, 20, index 2 gives 10.
// Index 0 gives 0 even with no tanks. Negative indices and those above the count raise
// SubscriptOutOfRange.
TEST_F(CoreTest, IndexCountAndGetCompIDListTheTanks)
{
    auto online = newOnline();
    auto compIdAt = [&](int32_t index) {
        return call(*online, QStringLiteral("GetCompID"), PropertyGet, {Variant(index)}).toInt32();
    };
    auto indexCount = [&] { return call(*online, QStringLiteral("IndexCount"), PropertyGet).toInt32(); };

    // With no tanks, index 0 still answers 0 and index 1 is already out of range.
    useTanks({});
    EXPECT_EQ(indexCount(), 0);
    EXPECT_EQ(compIdAt(0), 0);
    EXPECT_EQ(errorOf([&] { compIdAt(1); }), runtime::err::SubscriptOutOfRange);

    useTanks({30, 10, 20});
    EXPECT_EQ(indexCount(), 3);
    const struct {
        int32_t index;
        int32_t compId; // -1: error 9
    } cases[] = {{-1, -1}, {0, 0}, {1, 30}, {2, 10}, {3, 20}, {4, -1}, {INT32_MAX, -1}};
    for (const auto& c : cases) {
        if (c.compId < 0)
            EXPECT_EQ(errorOf([&] { compIdAt(c.index); }), runtime::err::SubscriptOutOfRange) << c.index;
        else
            EXPECT_EQ(compIdAt(c.index), c.compId) << c.index;
    }
}

// CommonData's entry 0 can be read and written but is not counted. CommonDataIndexMax is the size
// minus 1, and CommonDataExist is true once there is an entry past 0. Indices 0 to size minus 1
// are valid; with two entries, -1 and 2 fail on get and put alike.
TEST_F(CoreTest, CommonDataMembersWorkWithinTheListBounds)
{
    auto online = newOnline();
    auto get = [&](const char* name, int32_t index) {
        return call(*online, QLatin1String(name), PropertyGet, {Variant(index)});
    };
    auto put = [&](const char* name, int32_t index, const Variant& v) {
        call(*online, QLatin1String(name), PropertyPut, {Variant(index), v});
    };
    auto scalar = [&](const char* name) { return call(*online, QLatin1String(name), PropertyGet); };

    // Entry 0 alone: it can be read and written, but does not count as an entry.
    state().CommonData = std::vector<core::CommonDataEntry>(1);
    EXPECT_EQ(scalar("CommonDataIndexMax"), Variant(int32_t{0}));
    EXPECT_EQ(scalar("CommonDataExist"), Variant(false));
    EXPECT_TRUE(get("CommonDataType", 0).isEmpty());
    put("CommonDataValue", 0, Variant(2.5));
    EXPECT_EQ(get("CommonDataValue", 0), Variant(2.5));
    // Writing entry 0 does not make CommonDataExist true.
    EXPECT_EQ(scalar("CommonDataExist"), Variant(false));

    // A key the server appended, and a client's value for it.
    state().CommonData->push_back({Variant(int32_t{1}), Variant()});
    EXPECT_EQ(scalar("CommonDataIndexMax"), Variant(int32_t{1}));
    EXPECT_EQ(scalar("CommonDataExist"), Variant(true));
    EXPECT_EQ(get("CommonDataType", 1), Variant(int32_t{1}));
    EXPECT_TRUE(get("CommonDataValue", 1).isEmpty());
    put("CommonDataValue", 1, Variant(1.025));
    EXPECT_EQ((*state().CommonData)[1].Value, Variant(1.025));
    // The value is a variant: it keeps the type the client gave.
    put("CommonDataType", 1, Variant(QStringLiteral("27")));
    EXPECT_EQ((*state().CommonData)[1].Type, Variant(QStringLiteral("27")));

    for (int32_t outside : {-1, 2}) {
        for (const char* name : {"CommonDataType", "CommonDataValue"}) {
            EXPECT_EQ(errorOf([&] { get(name, outside); }), runtime::err::SubscriptOutOfRange) << name << outside;
            EXPECT_EQ(errorOf([&] { put(name, outside, Variant(1.0)); }), runtime::err::SubscriptOutOfRange)
                << name << outside;
        }
    }
}

// Each ship value is put into ShipValuesOut and read from ShipValuesIn, so a get never returns
// what a client put.
TEST_F(CoreTest, ShipValuesArePutIntoOutAndReadFromIn)
{
    auto online = newOnline();
    const std::pair<const char*, core::Ship> ships[] = {
        {"DraftFore", core::Ship::DraftFore}, {"DraftAft", core::Ship::DraftAft},   {"DraftStb", core::Ship::DraftStb},
        {"DraftPort", core::Ship::DraftPort}, {"Trim", core::Ship::Trim},           {"List", core::Ship::List},
        {"TotalRate", core::Ship::TotalRate}, {"MaxBM", core::Ship::MaxBM},         {"MaxSF", core::Ship::MaxSF},
        {"GM", core::Ship::GM},
    };
    // reading is raised before each store, so DraftFore gets 2.5, DraftAft 3.5, and so on up to GM
    // at 11.5.
    double reading = 1.5;
    for (const auto& [name, ship] : ships)
        state().ShipValuesIn[ship].Value = (reading += 1.0);
    // MaxSF holds the NoValue marker, which the get must pass on unchanged.
    state().ShipValuesIn[core::Ship::MaxSF].Value = core::NoValue;

    // Puts take 100, 101 and onward in list order, so each Out slot ends with a value of its own.
    double put = 100.0;
    for (const auto& [name, ship] : ships) {
        SCOPED_TRACE(name);
        const double in = state().ShipValuesIn[ship].Value;
        call(*online, QLatin1String(name), PropertyPut, {Variant(put)});
        EXPECT_EQ(state().ShipValuesOut[ship].Value, put);
        EXPECT_EQ(state().ShipValuesIn[ship].Value, in);
        // The get never gives back what a client put, and the marker passes unchanged.
        EXPECT_EQ(call(*online, QLatin1String(name), PropertyGet), Variant(in));
        put += 1.0;
    }
    // Each name has a slot of its own: no later put overwrote an earlier one.
    for (std::size_t j = 0; j < std::size(ships); ++j)
        EXPECT_EQ(state().ShipValuesOut[ships[j].second].Value, 100.0 + static_cast<double>(j)) << ships[j].first;
}

// error and ErrorDescription read and write OnlineError and OnlineErrorDescription directly. A
// change the server makes between calls is therefore what the next get returns.
TEST_F(CoreTest, StatusMembersShareTheServersVariables)
{
    auto online = newOnline();
    call(*online, QStringLiteral("error"), PropertyPut, {Variant(true)});
    EXPECT_TRUE(state().OnlineError);
    // The upper-case name reaches the same get.
    EXPECT_EQ(call(*online, QStringLiteral("ERROR"), PropertyGet), Variant(true));
    state().OnlineError = false; // the next cycle starts
    EXPECT_EQ(call(*online, QStringLiteral("error"), PropertyGet), Variant(false));

    call(*online, QStringLiteral("ErrorDescription"), PropertyPut, {Variant(QStringLiteral("client text"))});
    EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("client text"));
    state().OnlineErrorDescription = QStringLiteral("Array is out of range!");
    EXPECT_EQ(call(*online, QStringLiteral("ErrorDescription"), PropertyGet),
              Variant(QStringLiteral("Array is out of range!")));

    state().OnlineError = true;
    state().OnlineStarted = true;
    // NoRead reads false here even with OnlineError and OnlineStarted set.
    EXPECT_EQ(call(*online, QStringLiteral("NoRead"), PropertyGet), Variant(false));

    call(*online, QStringLiteral("IgnoreGainAndOffset"), PropertyPut, {Variant(true)});
    EXPECT_TRUE(state().IgnoreGainAndOffset);
    call(*online, QStringLiteral("IgnoreGainAndOffset"), PropertyPut, {Variant(false)});
    EXPECT_FALSE(state().IgnoreGainAndOffset);
    // IgnoreGainAndOffset has no get.
    EXPECT_EQ(errorOf([&] { call(*online, QStringLiteral("IgnoreGainAndOffset"), PropertyGet); }),
              runtime::err::NotSupported);
}

// Every member of the interface, called by name, reads or writes its own
// piece of state and no other. Each slot, ship value and status variable
// holds a value of its own, a put must change exactly the one place it
// names, and a flag get is tested with its flag alone set and alone clear.
// A member whose row carried another member's behaviour fails here; a row
// added without its check fails too.
class EveryMember : public CoreTest {
protected:
    // Drops objOnline before the base class tears the core down.
    void TearDown() override
    {
        online.reset();
        CoreTest::TearDown();
    }

    // A new core, a new objOnline, and the state every member starts from.
    void prime()
    {
        // Each check starts from a new core built with the REGPOLL argument, so no state survives
        // from the member checked before.
        online.reset();
        makeCore(core::gaugewayIdentity(QStringLiteral("REGPOLL")));
        // Zeroed so the start and stop checks can expect exactly one call and one trigger change.
        side.initializeCalls = side.stopCalls = 0;
        side.triggerChanges.clear();
        useTanks({10, 20});
        // Every family slot gets a mark of its own: 100 times the tank number plus the family
        // index. Tank 2's Temp1, family 6, gets Value 206, ErrorDesc desc 206 and SDNumber 1206. A
        // Measured slot's SetValue is the negated mark, so it differs from its Value. Flags are
        // left as useTanks set them.
        for (int t = 1; t <= 2; ++t) {
            for (std::size_t k = 0; k < std::size(families); ++k) {
                const int mark = 100 * t + static_cast<int>(k);
                std::visit(
                    [&](auto* slot) {
                        using S = std::remove_pointer_t<decltype(slot)>;
                        if constexpr (std::is_same_v<S, core::TextSlot>)
                            slot->Value = QStringLiteral("text %1").arg(mark);
                        else
                            slot->Value = mark;
                        if constexpr (std::is_same_v<S, core::MeasuredSlot>)
                            slot->SetValue = -mark;
                        slot->ErrorDesc = QStringLiteral("desc %1").arg(mark);
                        slot->SDNumber = 1000 + mark;
                    },
                    families[k].slotOf(tank(t)));
            }
        }
        // Ship value j gets 1.5+j in ShipValuesIn and 50.5+j in ShipValuesOut, so no two places
        // hold the same number.
        for (std::size_t j = 0; j < std::size(ships); ++j) {
            state().ShipValuesIn[ships[j].second].Value = 1.5 + static_cast<double>(j);
            state().ShipValuesOut[ships[j].second].Value = 50.5 + static_cast<double>(j);
        }
        state().OnlineErrorDescription = QStringLiteral("server text");
        // Three entries, so CommonDataIndexMax is 2; entry 1 holds Type 8 and Value 1.5.
        state().CommonData = std::vector<core::CommonDataEntry>{{Variant(int32_t{7}), Variant(0.5)},
                                                                {Variant(int32_t{8}), Variant(1.5)},
                                                                {Variant(int32_t{9}), Variant(2.5)}};
        // Created last, after all state is in place.
        online = newOnline();
    }

    // The position in this list gives each ship value its j; it need not match the interface
    // order.
    static inline const std::pair<const char*, core::Ship> ships[] = {
        {"GM", core::Ship::GM},           {"Trim", core::Ship::Trim},           {"List", core::Ship::List},
        {"TotalRate", core::Ship::TotalRate}, {"MaxBM", core::Ship::MaxBM},     {"MaxSF", core::Ship::MaxSF},
        {"DraftAft", core::Ship::DraftAft}, {"DraftFore", core::Ship::DraftFore}, {"DraftPort", core::Ship::DraftPort},
        {"DraftStb", core::Ship::DraftStb},
    };

    // which: 0 Exist, 1 Writable, 2 Error
    static bool& flag(SlotRef ref, int which)
    {
        // Returns a reference to the chosen flag of whichever slot type the SlotRef holds: 0 is
        // Exist, 1 is Writable, and any other value is Error.
        return std::visit(
            [which](auto* s) -> bool& { return which == 0 ? s->Exist : which == 1 ? s->Writable : s->Error; }, ref);
    }

    // Sets every flag of both tanks together with OnlineError and IgnoreGainAndOffset, so a flag
    // check can flip one flag against all the others.
    void setAllFlags(bool on)
    {
        for (int t = 1; t <= 2; ++t)
            for (const FamilyCase& f : families)
                for (int which = 0; which < 3; ++which)
                    flag(f.slotOf(tank(t)), which) = on;
        state().OnlineError = on;
        state().IgnoreGainAndOffset = on;
    }

    // Every place a member can read or write, as text.
    QMap<QString, QString> fingerprint()
    {
        // Maps each place a member can read or write to its text. Doubles use 17 significant
        // digits so that any change to a double shows. Keys look like T2.Temp1.Value, Out.GM or
        // CommonData1.Type; SDNumber is not included.
        QMap<QString, QString> all;
        auto number = [](double d) { return QString::number(d, 'g', 17); };
        for (int t = 1; t <= 2; ++t) {
            for (const FamilyCase& f : families) {
                const QString at = QStringLiteral("T%1.%2.").arg(t).arg(QLatin1String(f.value));
                const SlotView v = viewOf(f.slotOf(tank(t)));
                all[at + QStringLiteral("Value")] = v.value.toString();
                all[at + QStringLiteral("SetValue")] = number(v.setValue);
                all[at + QStringLiteral("Exist")] = QString::number(v.exist);
                all[at + QStringLiteral("Writable")] = QString::number(v.writable);
                all[at + QStringLiteral("Error")] = QString::number(v.error);
                all[at + QStringLiteral("ErrorDesc")] = v.errorDesc;
            }
        }
        for (const auto& [name, ship] : ships) {
            all[QStringLiteral("In.") + QLatin1String(name)] = number(state().ShipValuesIn[ship].Value);
            all[QStringLiteral("Out.") + QLatin1String(name)] = number(state().ShipValuesOut[ship].Value);
        }
        all[QStringLiteral("OnlineStarted")] = QString::number(state().OnlineStarted);
        all[QStringLiteral("OnlineError")] = QString::number(state().OnlineError);
        all[QStringLiteral("OnlineErrorDescription")] = state().OnlineErrorDescription;
        all[QStringLiteral("IgnoreGainAndOffset")] = QString::number(state().IgnoreGainAndOffset);
        for (std::size_t i = 0; i < state().CommonData->size(); ++i) {
            all[QStringLiteral("CommonData%1.Type").arg(i)] = (*state().CommonData)[i].Type.toString();
            all[QStringLiteral("CommonData%1.Value").arg(i)] = (*state().CommonData)[i].Value.toString();
        }
        return all;
    }

    // The places a call changed.
    QStringList changedBy(const std::function<void()>& call)
    {
        const QMap<QString, QString> before = fingerprint();
        call();
        const QMap<QString, QString> after = fingerprint();
        QStringList changed;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key();
        return changed;
    }

    std::shared_ptr<ServerObject> online;
};

// Registers one check per kind and name, then walks the interface table. Each member must find its
// check, and every check must be used by a member. Each check runs on freshly primed state with
// the member's own name and kind.
TEST_F(EveryMember, CalledByNameReachesItsOwnStateAndNoOther)
{
    // What each member must do, by kind and name; run with the member's name.
    using Check = std::function<void(const QString& name, uint16_t kind)>;
    QHash<QString, Check> checks;
    // Keys are the numeric kind, a space and the exact name, so the put and the get of one name
    // are separate entries.
    auto expect = [&checks](uint16_t kind, const QString& name, Check check) {
        checks.insert(QString::number(kind) + QLatin1Char(' ') + name, std::move(check));
    };
    // Takes args by value so each call works on a copy of the list it was given.
    auto invoke = [this](const QString& name, uint16_t kind, std::vector<Variant> args) {
        return online->invoke(name, kind, args);
    };
    // CompID 20 selects tank(2), whose marks are 200 plus the family index.
    const Variant tank2(int32_t{20});

    expect(Method, QStringLiteral("Update"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(changedBy([&] { invoke(n, k, {}); }), QStringList());
    });
    expect(Method, QStringLiteral("StartOnline"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(changedBy([&] { invoke(n, k, {}); }), QStringList{QStringLiteral("OnlineStarted")});
        EXPECT_EQ(side.initializeCalls, 1);
    });
    // StopOnline is checked from a started state. It must clear OnlineStarted, call the side's
    // stop once and record one trigger change to false.
    expect(Method, QStringLiteral("StopOnline"), [&](const QString& n, uint16_t k) {
        state().OnlineStarted = true;
        EXPECT_EQ(changedBy([&] { invoke(n, k, {}); }), QStringList{QStringLiteral("OnlineStarted")});
        EXPECT_EQ(side.stopCalls, 1);
        EXPECT_EQ(side.triggerChanges, std::vector<bool>{false});
    });
    expect(Method, QStringLiteral("ExistsCompID"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(invoke(n, k, {tank2}), Variant(true));
        // 15 is not among the CompIDs 10 and 20.
        EXPECT_EQ(invoke(n, k, {Variant(int32_t{15})}), Variant(false));
    });

    for (std::size_t i = 0; i < std::size(families); ++i) {
        const FamilyCase& f = families[i];
        const QString value = QLatin1String(f.value);
        const QString infix = QLatin1String(f.infix);
        const QString at = QStringLiteral("T2.") + value + QLatin1Char('.');
        // The same mark that prime gave tank 2's slot of this family.
        const int mark = 200 + static_cast<int>(i);
        expect(PropertyPut, value, [=, this](const QString& n, uint16_t k) {
            const bool text = f.kind == Kind::Text;
            const Variant written = text ? Variant(QStringLiteral("written")) : Variant(0.25);
            // A Measured put must change only SetValue; Plain and Text puts must change only
            // Value.
            const QString field = f.kind == Kind::Measured ? QStringLiteral("SetValue") : QStringLiteral("Value");
            EXPECT_EQ(changedBy([&] { invoke(n, k, {tank2, written}); }), QStringList{at + field});
        });
        expect(PropertyGet, value, [=](const QString& n, uint16_t k) {
            // The get returns the primed Value; a numeric mark was stored as a double, so it
            // compares as a double.
            const Variant reading =
                f.kind == Kind::Text ? Variant(QStringLiteral("text %1").arg(mark)) : Variant(double(mark));
            EXPECT_EQ(invoke(n, k, {tank2}), reading);
        });
        const char* const flagPrefixes[] = {"Exist", "Writable", "Error"};
        for (int which = 0; which < 3; ++which) {
            // Each flag get runs twice: once with its flag alone set, once with it alone clear. A
            // getter that read another flag, family or tank gives the wrong answer in one of the
            // two states.
            expect(PropertyGet, QLatin1String(flagPrefixes[which]) + infix, [=, this](const QString& n, uint16_t k) {
                setAllFlags(false);
                flag(f.slotOf(tank(2)), which) = true;
                EXPECT_EQ(invoke(n, k, {tank2}), Variant(true));
                setAllFlags(true);
                flag(f.slotOf(tank(2)), which) = false;
                EXPECT_EQ(invoke(n, k, {tank2}), Variant(false));
            });
        }
        expect(PropertyGet, QStringLiteral("ErrorDesc") + infix, [=](const QString& n, uint16_t k) {
            EXPECT_EQ(invoke(n, k, {tank2}), Variant(QStringLiteral("desc %1").arg(mark)));
        });
        expect(PropertyGet, QLatin1String(f.sdNumber), [=](const QString& n, uint16_t k) {
            EXPECT_EQ(invoke(n, k, {tank2}), Variant(int32_t(1000 + mark)));
        });
    }

    for (std::size_t j = 0; j < std::size(ships); ++j) {
        const QString name = QLatin1String(ships[j].first);
        // A ship put must change only its own Out entry.
        expect(PropertyPut, name, [=, this](const QString& n, uint16_t k) {
            EXPECT_EQ(changedBy([&] { invoke(n, k, {Variant(-3.0)}); }), QStringList{QStringLiteral("Out.") + name});
        });
        expect(PropertyGet, name, [=](const QString& n, uint16_t k) {
            // The get returns the In value, 1.5+j.
            EXPECT_EQ(invoke(n, k, {}), Variant(1.5 + static_cast<double>(j)));
        });
    }

    expect(PropertyPut, QStringLiteral("error"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(changedBy([&] { invoke(n, k, {Variant(true)}); }), QStringList{QStringLiteral("OnlineError")});
    });
    expect(PropertyGet, QStringLiteral("error"), [&](const QString& n, uint16_t k) {
        setAllFlags(false);
        state().OnlineError = true;
        EXPECT_EQ(invoke(n, k, {}), Variant(true));
        setAllFlags(true);
        state().OnlineError = false;
        EXPECT_EQ(invoke(n, k, {}), Variant(false));
    });
    expect(PropertyPut, QStringLiteral("ErrorDescription"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(changedBy([&] { invoke(n, k, {Variant(QStringLiteral("client text"))}); }),
                  QStringList{QStringLiteral("OnlineErrorDescription")});
    });
    expect(PropertyGet, QStringLiteral("ErrorDescription"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(invoke(n, k, {}), Variant(QStringLiteral("server text")));
    });
    // NoRead reads false even with every flag set.
    expect(PropertyGet, QStringLiteral("NoRead"), [&](const QString& n, uint16_t k) {
        setAllFlags(true);
        EXPECT_EQ(invoke(n, k, {}), Variant(false));
    });
    expect(PropertyGet, QStringLiteral("IndexCount"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(invoke(n, k, {}), Variant(int32_t{2}));
    });
    expect(PropertyGet, QStringLiteral("GetCompID"), [&](const QString& n, uint16_t k) {
        // Index 1 gives tank 1's CompID 10 and index 2 gives 20.
        EXPECT_EQ(invoke(n, k, {Variant(int32_t{1})}), Variant(int32_t{10}));
        EXPECT_EQ(invoke(n, k, {Variant(int32_t{2})}), Variant(int32_t{20}));
    });
    expect(PropertyPut, QStringLiteral("IgnoreGainAndOffset"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(changedBy([&] { invoke(n, k, {Variant(true)}); }),
                  QStringList{QStringLiteral("IgnoreGainAndOffset")});
    });
    // Entry 1 as prime stored it. The put writes a string, so the change shows whatever the stored
    // type was.
    const std::pair<const char*, Variant> commonFields[] = {{"Type", Variant(int32_t{8})}, {"Value", Variant(1.5)}};
    for (const auto& common : commonFields) {
        const QString field = QLatin1String(common.first);
        const QString name = QStringLiteral("CommonData") + field;
        const Variant stored = common.second;
        expect(PropertyGet, name, [=](const QString& n, uint16_t k) {
            EXPECT_EQ(invoke(n, k, {Variant(int32_t{1})}), stored);
        });
        expect(PropertyPut, name, [=, this](const QString& n, uint16_t k) {
            EXPECT_EQ(changedBy([&] { invoke(n, k, {Variant(int32_t{1}), Variant(QStringLiteral("put"))}); }),
                      QStringList{QStringLiteral("CommonData1.") + field});
        });
    }
    expect(PropertyGet, QStringLiteral("CommonDataIndexMax"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(invoke(n, k, {}), Variant(int32_t{2}));
    });
    expect(PropertyGet, QStringLiteral("CommonDataExist"), [&](const QString& n, uint16_t k) {
        EXPECT_EQ(invoke(n, k, {}), Variant(true));
        // With only entry 0 left, CommonDataExist turns false.
        state().CommonData->resize(1);
        EXPECT_EQ(invoke(n, k, {}), Variant(false));
    });

    // 290 checks, one per member: 4 methods, 36 families of 7, 10 ship puts and gets, the error
    // and ErrorDescription pairs, NoRead, IndexCount, GetCompID, IgnoreGainAndOffset, 4
    // common-data members, CommonDataIndexMax and CommonDataExist. Two registrations under one key
    // would leave fewer.
    ASSERT_EQ(checks.size(), 290);
    for (const Member& m : core::objOnlineInterface(core::LibraryId::Gaugeway).members()) {
        SCOPED_TRACE(QStringLiteral("position %1 %2").arg(m.position).arg(m.name).toStdString());
        // take removes the check so leftovers can be listed at the end. A missing key yields an
        // empty std::function, which the next line rejects.
        const Check check = checks.take(QString::number(m.kind) + QLatin1Char(' ') + m.name);
        ASSERT_TRUE(check) << "no check for this member";
        // Fresh state before each check, since checks change flags, counters and common data.
        prime();
        check(m.name, m.kind);
    }
    // Any key left names a check that no member in the table used.
    EXPECT_TRUE(checks.isEmpty()) << checks.keys().join(QStringLiteral(", ")).toStdString();
}

} // namespace
