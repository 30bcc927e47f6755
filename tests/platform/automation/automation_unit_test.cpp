#include "platform/automation/object.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "tests/platform/automation/autotest_objects.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace automation;

namespace {

int errorNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const runtime::Error& e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(AutomationNames, EveryProgIdOfTheSystemMapsToAValidBusName)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Gaugeway.Connector"), QStringLiteral("org.automation.gaugeway.connector")},
        {QStringLiteral("GAUGEWAY.connector"), QStringLiteral("org.automation.gaugeway.connector")},
        {QStringLiteral("busreply.Connector"), QStringLiteral("org.automation.busreply.connector")},
        {QStringLiteral("Tallybox.ResMain"), QStringLiteral("org.automation.tallybox.resmain")},
        {QStringLiteral("Tallybox.clsComp"), QStringLiteral("org.automation.tallybox.clscomp")},
        {QStringLiteral("clsHX"), QStringLiteral("org.automation.clshx")},
        {QStringLiteral("My-Lib.2nd Class"), QStringLiteral("org.automation.my_2dlib._2nd_20class")},
    };
    const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const auto& [progId, bus] : cases) {
        EXPECT_EQ(wire::busNameForProgId(progId), bus) << progId.toStdString();
        for (const QString& e : bus.split(QLatin1Char('.')))
            EXPECT_TRUE(element.match(e).hasMatch()) << bus.toStdString();
    }
}

TEST(AutomationMembers, LookupByNameIdAndPosition)
{
    const Library& lib = autotest::library();
    const Interface& thing = *lib.classByName(QStringLiteral("Thing"))->iface;
    EXPECT_EQ(thing.dispIdOf(QStringLiteral("vALUE")), 0x68030000);
    EXPECT_EQ(thing.dispIdOf(QStringLiteral("nothing")), -1);
    EXPECT_EQ(thing.byDispId(0x68030000, PropertyGet)->position, 2);
    EXPECT_EQ(thing.byDispId(0x68030000, PropertyPut)->position, 1);
    EXPECT_EQ(thing.byDispId(0x68030000, Method | PropertyGet)->position, 2);
    EXPECT_EQ(thing.byDispId(0x60030002, Method | PropertyGet)->name, QStringLiteral("Twice"));
    EXPECT_EQ(thing.byDispId(0x60030002, PropertyPut), nullptr);
    EXPECT_EQ(thing.byPosition(5)->name, QStringLiteral("Twice"));
    EXPECT_EQ(thing.byPosition(0), nullptr);
    EXPECT_EQ(thing.byPosition(12), nullptr);
    EXPECT_EQ(lib.classById(QStringLiteral("autotest.thing"))->name, QStringLiteral("Thing"));
    EXPECT_EQ(lib.classById(QStringLiteral("8A1E7C10-1111-4C2B-9F00-000000000011"))->name, QStringLiteral("Thing"));
}

TEST(AutomationVariant, ConversionsFollowTheLanguage)
{
    EXPECT_EQ(Variant(2.5).toInt16(), 2);
    EXPECT_EQ(Variant(3.5).toInt32(), 4);
    EXPECT_EQ(errorNumber([] { (void)Variant(32768.0).toInt16(); }), runtime::err::Overflow);
    EXPECT_EQ(errorNumber([] { (void)Variant(QStringLiteral("abc")).toDouble(); }), runtime::err::TypeMismatch);
    EXPECT_EQ(Variant(true).toDouble(), -1.0);
    EXPECT_EQ(Variant().toDouble(), 0.0);
    EXPECT_EQ(Variant().toString(), QString());
    EXPECT_TRUE(Variant(QStringLiteral("TRUE")).toBool());
    EXPECT_EQ(Variant(static_cast<int16_t>(7)).convertedTo(code(VarType::R8)).typeCode(), code(VarType::R8));
    EXPECT_EQ(errorNumber([] { (void)Variant(1.0).toObject(); }), runtime::err::TypeMismatch);
    Array a{code(VarType::R8), 1, {Variant(1.0), Variant(2.0)}};
    EXPECT_EQ(a.upperBound(), 2);
    EXPECT_EQ(errorNumber([&] { (void)a.at(0); }), runtime::err::SubscriptOutOfRange);
    EXPECT_EQ(Variant(a).typeCode(), arrayOf(VarType::R8));
}

TEST(AutomationObject, InProcessCallsConvertArgumentsAndReturnByReference)
{
    const Library& lib = autotest::library();
    std::shared_ptr<ServerObject> thing = lib.classByName(QStringLiteral("Thing"))->create();
    thing->put(QStringLiteral("value"), Variant(QStringLiteral("2.5")));
    EXPECT_EQ(thing->get(QStringLiteral("Value")).toDouble(), 2.5);

    std::vector<Variant> args{Variant(static_cast<int32_t>(4))};
    const Variant result = thing->invoke(QStringLiteral("TWICE"), Method, args);
    EXPECT_EQ(result.toDouble(), 8.0);
    EXPECT_EQ(args[0].typeCode(), code(VarType::R8));
    EXPECT_EQ(args[0].toDouble(), 8.0);

    EXPECT_EQ(errorNumber([&] { thing->call(QStringLiteral("Fail"), {Variant(static_cast<int32_t>(1234))}); }), 1234);
    EXPECT_EQ(errorNumber([&] { thing->call(QStringLiteral("NoSuchMember")); }), runtime::err::NotSupported);
    EXPECT_EQ(errorNumber([&] { thing->call(QStringLiteral("Twice")); }), runtime::err::WrongArgumentCount);
    EXPECT_EQ(errorNumber([&] { thing->call(QStringLiteral("Twice"), {Variant(QStringLiteral("x"))}); }),
              runtime::err::TypeMismatch);
}
