/*
 * Unit tests for the automation layer, run without a message bus: prog-id to bus-name mapping,
 * member lookup, Variant conversions and array bounds, in-process calls, and the D-Bus codec that
 * turns Variants into tagged (qv) values or into natural types chosen by a declared type code.
 * Each codec test writes values into a bare method-call message through an append iterator, then
 * reads them back through the iterators that dbuscodec::arguments returns. Hand-written containers
 * stand in for values a peer might send, so the tests can check that the reader rejects them.
 * Object references go through a wire::ObjectCodec pair of functions that map an object to a bus
 * name and path and back.
 */
#include "platform/automation/dbuscodec.h"
#include "platform/automation/object.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "tests/platform/automation/autotest_objects.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>
#include "tests/harness/errors.h"

using harness::errorOf;

using namespace automation;

namespace {

// A message to write values into and read them back, without a bus.
struct Message {
    // Owns one reference to a method-call message that is never sent; the destructor drops it, so
    // copying is deleted to keep two owners from unreferencing the same message.
    Message() : m(dbus_message_new_method_call("org.automation.test", "/Thing/1", "org.automation.Dispatch", "Invoke")) {}
    ~Message() { dbus_message_unref(m); }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Each call starts a fresh append iterator at the end of the message, so one writer should be
    // used per test to keep the arguments in order.
    DBusMessageIter writer()
    {
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        return it;
    }
    std::vector<DBusMessageIter> args() { return dbuscodec::arguments(m); }
    QString signature() const { return QString::fromUtf8(dbus_message_get_signature(m)); }

    DBusMessage* m;
};

// The signature of the payload of a (qv) argument.
QString payloadSignature(DBusMessageIter arg)
{
    // The argument is a struct of a uint16 type code and a variant; recursing into the struct,
    // skipping the code and recursing into the variant reaches the payload.
    DBusMessageIter field;
    dbus_message_iter_recurse(&arg, &field);
    dbus_message_iter_next(&field);
    DBusMessageIter payload;
    dbus_message_iter_recurse(&field, &payload);
    // libdbus allocates the returned signature, so it is copied into a QString before dbus_free
    // releases it.
    char* signature = dbus_message_iter_get_signature(&payload);
    const QString text = QString::fromUtf8(signature);
    dbus_free(signature);
    return text;
}

// A Dispatch that does nothing; the codec tests only need an object whose pointer identity can be
// compared after a round trip.
struct FakeObject : Dispatch {
    Variant invoke(const QString&, uint16_t, std::vector<Variant>&) override { return {}; }
};

} // namespace

TEST(AutomationNames, EveryProgIdOfTheSystemMapsToAValidBusName)
{
    // Names are lowercased and each dot-separated part must be a valid bus name element; in
    // "My-Lib.2nd Class", '-' becomes _2d and ' ' becomes _20 (their hex codes), and "2nd" gets a
    // leading underscore because an element may not start with a digit.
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
    // Name lookup ignores case, and an unknown name gives -1 rather than an error.
    EXPECT_EQ(thing.dispIdOf(QStringLiteral("vALUE")), 0x68030000);
    EXPECT_EQ(thing.dispIdOf(QStringLiteral("nothing")), -1);
    // One dispId is shared by the get and put accessors of Value; the invoke kind chooses which
    // entry is returned, and a Method|PropertyGet mask picks the getter.
    EXPECT_EQ(thing.byDispId(0x68030000, PropertyGet)->position, 2);
    EXPECT_EQ(thing.byDispId(0x68030000, PropertyPut)->position, 1);
    EXPECT_EQ(thing.byDispId(0x68030000, Method | PropertyGet)->position, 2);
    EXPECT_EQ(thing.byDispId(0x60030002, Method | PropertyGet)->name, QStringLiteral("Twice"));
    EXPECT_EQ(thing.byDispId(0x60030002, PropertyPut), nullptr);
    EXPECT_EQ(thing.byPosition(5)->name, QStringLiteral("Twice"));
    // Positions 0 and 12 fall outside the member table and give nullptr instead of throwing.
    EXPECT_EQ(thing.byPosition(0), nullptr);
    EXPECT_EQ(thing.byPosition(12), nullptr);
    EXPECT_EQ(lib.classById(QStringLiteral("autotest.thing"))->name, QStringLiteral("Thing"));
    // A class can be found by its prog-id in lowercase as well as by its class id string.
    EXPECT_EQ(lib.classById(QStringLiteral("8A1E7C10-1111-4C2B-9F00-000000000011"))->name, QStringLiteral("Thing"));
}

TEST(AutomationVariant, ConversionsFollowTheLanguage)
{
    // Rounding to an integer goes to the even neighbour on a tie: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Variant(2.5).toInt16(), 2);
    EXPECT_EQ(Variant(3.5).toInt32(), 4);
    // 32768 is one past the largest Integer value, so it overflows instead of wrapping.
    EXPECT_EQ(errorOf([] { (void)Variant(32768.0).toInt16(); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { (void)Variant(QStringLiteral("abc")).toDouble(); }), runtime::err::TypeMismatch);
    // True converts to -1, as in the language's Boolean arithmetic.
    EXPECT_EQ(Variant(true).toDouble(), -1.0);
    EXPECT_EQ(Variant().toDouble(), 0.0);
    EXPECT_EQ(Variant().toString(), QString());
    EXPECT_TRUE(Variant(QStringLiteral("TRUE")).toBool());
    EXPECT_EQ(Variant(static_cast<int16_t>(7)).convertedTo(code(VarType::R8)).typeCode(), code(VarType::R8));
    EXPECT_EQ(errorOf([] { (void)Variant(1.0).toObject(); }), runtime::err::TypeMismatch);
    // An array with lower bound 1 and two elements has upper bound 2, so index 0 lies below the
    // range.
    Array a{code(VarType::R8), 1, {Variant(1.0), Variant(2.0)}};
    EXPECT_EQ(a.upperBound(), 2);
    EXPECT_EQ(errorOf([&] { (void)a.at(0); }), runtime::err::SubscriptOutOfRange);
    EXPECT_EQ(Variant(a).typeCode(), arrayOf(VarType::R8));
}

TEST(AutomationVariant, ArrayBoundsNeverOverflow)
{
    // Bounds and the index just past the end must be 32-bit integers; an
    // array that ends beyond them has no valid bounds.
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    const Variant x(1.0);
    const struct {
        int32_t lowerBound;
        std::size_t size;
        int64_t upper; // -1: no valid bounds
    } cases[] = {
        {Max, 1, -1}, {Max - 1, 2, -1}, {Max - 1, 1, Max - 1}, {Max - 2, 2, Max - 1},
        {Min, 0, -1}, {Min, 1, Min},    {-5, 0, -6},
    };
    for (const auto& c : cases) {
        const Array a{code(VarType::R8), c.lowerBound, std::vector<Variant>(c.size, x)};
        if (c.upper == -1) {
            EXPECT_EQ(errorOf([&] { (void)a.upperBound(); }), runtime::err::SubscriptOutOfRange) << c.lowerBound;
            EXPECT_EQ(errorOf([&] { (void)a.at(c.lowerBound); }), runtime::err::SubscriptOutOfRange) << c.lowerBound;
            continue;
        }
        EXPECT_EQ(a.upperBound(), c.upper) << c.lowerBound;
        // The extreme indices are tried only where they lie outside the case's bounds, so the
        // check never expects an error for a valid index.
        for (int32_t outside : {Min, Max}) {
            if (outside < c.lowerBound || outside > c.upper) {
                EXPECT_EQ(errorOf([&] { (void)a.at(outside); }), runtime::err::SubscriptOutOfRange) << c.lowerBound;
            }
        }
        if (c.size > 0) {
            EXPECT_EQ(a.at(c.lowerBound), x);
            EXPECT_EQ(a.at(static_cast<int32_t>(c.upper)), x);
        }
    }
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

    EXPECT_EQ(errorOf([&] { thing->call(QStringLiteral("Fail"), {Variant(static_cast<int32_t>(1234))}); }), 1234);
    EXPECT_EQ(errorOf([&] { thing->call(QStringLiteral("NoSuchMember")); }), runtime::err::NotSupported);
    EXPECT_EQ(errorOf([&] { thing->call(QStringLiteral("Twice")); }), runtime::err::WrongArgumentCount);
    EXPECT_EQ(errorOf([&] { thing->call(QStringLiteral("Twice"), {Variant(QStringLiteral("x"))}); }),
              runtime::err::TypeMismatch);
}

TEST(AutomationDbusCodec, TaggedValuesCarryTheDocumentedPayloadsAndComeBackEqual)
{
    // With null encoder and decoder, only Nothing can be carried as an object.
    const wire::ObjectCodec none{nullptr, nullptr};
    const Variant nested(Array{code(VarType::Variant), 0, {Variant(QStringLiteral("a")), Variant(Array{code(VarType::I2), -2, {Variant(int16_t(7))}})}});
    const std::vector<std::pair<Variant, const char*>> cases{
        {Variant(), "y"},
        {Variant::null(), "y"},
        {Variant(true), "b"},
        {Variant(int16_t(-32768)), "n"},
        {Variant(int32_t(2147483647)), "i"},
        {Variant(1.25f), "d"},
        {Variant(-0.1), "d"},
        {Variant(QStringLiteral("Ä\nZeile")), "s"},
        {Variant(DispatchPtr()), "(so)"},
        {Variant(Array{code(VarType::R8), 1, {Variant(1.5), Variant(2.5)}}), "(ia(qv))"},
        {nested, "(ia(qv))"},
    };
    std::vector<Variant> values;
    for (const auto& [value, payload] : cases)
        values.push_back(value);

    Message message;
    DBusMessageIter out = message.writer();
    // Each value is written once as its own (qv) argument and then all together as one a(qv)
    // argument, which is why one more argument than cases is expected.
    for (const Variant& v : values)
        dbuscodec::appendValue(&out, v, none);
    dbuscodec::appendValues(&out, values, none);

    std::vector<DBusMessageIter> in = message.args();
    ASSERT_EQ(in.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(payloadSignature(in[i]), QLatin1String(cases[i].second)) << i;
        const Variant back = dbuscodec::readValue(&in[i], none);
        EXPECT_EQ(back.typeCode(), values[i].typeCode()) << i;
        // With no codec an object cannot be rebuilt, so only its type code is compared and the
        // result must be Nothing.
        if (!values[i].isObject())
            EXPECT_EQ(back, values[i]) << i;
        else
            EXPECT_FALSE(back.toObject()) << i;
    }
    EXPECT_EQ(dbuscodec::readValues(&in.back(), none), values);
    EXPECT_TRUE(message.signature().startsWith(QStringLiteral("(qv)(qv)")));
    EXPECT_TRUE(message.signature().endsWith(QStringLiteral("(qv)a(qv)")));
}

TEST(AutomationDbusCodec, ObjectsTravelAsBusNameAndPathAndNothingAsEmptyName)
{
    auto object = std::make_shared<FakeObject>();
    std::vector<std::pair<QString, QString>> decoded;
    // The encoder checks it receives the real object and answers a fixed bus name and path; the
    // decoder records every pair it is given so the test can count calls.
    const wire::ObjectCodec codec{
        [&](const DispatchPtr& o) {
            EXPECT_EQ(o, object);
            return std::make_pair(QStringLiteral(":1.7"), QStringLiteral("/Thing/3"));
        },
        [&](const QString& bus, const QString& path) -> DispatchPtr {
            decoded.emplace_back(bus, path);
            return object;
        }};

    Message message;
    DBusMessageIter out = message.writer();
    dbuscodec::appendValue(&out, Variant(DispatchPtr(object)), codec);
    dbuscodec::appendNatural(&out, Variant(DispatchPtr()), code(VarType::Dispatch), codec);
    // Empty and a null Dispatch are both written in natural form as Nothing.
    dbuscodec::appendNatural(&out, Variant(), code(VarType::Dispatch), codec); // Empty is Nothing as well
    EXPECT_EQ(message.signature(), QStringLiteral("(qv)(so)(so)"));

    std::vector<DBusMessageIter> in = message.args();
    EXPECT_EQ(dbuscodec::readValue(&in[0], codec).toObject(), object);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], std::make_pair(QStringLiteral(":1.7"), QStringLiteral("/Thing/3")));
    // Nothing is written as an empty bus name with the root path, and reading it back must not
    // call the decoder, which is why decoded keeps exactly one entry.
    for (int i : {1, 2}) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&in[i], &field);
        EXPECT_EQ(dbuscodec::readString(&field), QString());
        dbus_message_iter_next(&field);
        EXPECT_EQ(dbuscodec::readString(&field), QStringLiteral("/"));
        EXPECT_FALSE(dbuscodec::readNatural(&in[i], code(VarType::Dispatch), codec).toObject());
    }
    EXPECT_EQ(decoded.size(), 1u);
}

TEST(AutomationDbusCodec, NaturalTypesFollowTheDeclaredType)
{
    const wire::ObjectCodec none{nullptr, nullptr};
    struct Case {
        Variant value;
        uint16_t declared;
        const char* signature;
    };
    // The declared type, not the value's own type, sets the D-Bus type: an Integer 2.5 is sent as
    // "n", a Single as a double, and a declared Variant keeps the tagged form.
    const std::vector<Case> cases{
        {Variant(int32_t(1)), code(VarType::Bool), "b"},
        {Variant(2.5), code(VarType::I2), "n"},
        {Variant(int16_t(9)), code(VarType::I4), "i"},
        {Variant(int32_t(3)), code(VarType::R4), "d"},
        {Variant(int32_t(4)), code(VarType::R8), "d"},
        {Variant(int32_t(5)), code(VarType::BStr), "s"},
        {Variant(int32_t(6)), code(VarType::Variant), "(qv)"},
        {Variant(Array{code(VarType::I4), 0, {Variant(int32_t(1))}}), arrayOf(VarType::R8), "(ia(qv))"},
    };
    Message message;
    DBusMessageIter out = message.writer();
    QString expected;
    for (const Case& c : cases) {
        dbuscodec::appendNatural(&out, c.value, c.declared, none);
        expected += QLatin1String(c.signature);
    }
    EXPECT_EQ(message.signature(), expected);

    std::vector<DBusMessageIter> in = message.args();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // What arrives becomes the declared type once the member converts it.
        const Variant back = dbuscodec::readNatural(&in[i], cases[i].declared, none).convertedTo(cases[i].declared);
        EXPECT_EQ(back, cases[i].value.convertedTo(cases[i].declared)) << i;
    }
    EXPECT_EQ(errorOf([] {
                  Message m;
                  DBusMessageIter o = m.writer();
                  // 40000 exceeds the Integer range, so the conversion fails while writing, before
                  // anything is sent.
                  dbuscodec::appendNatural(&o, Variant(40000.0), code(VarType::I2), wire::ObjectCodec{});
              }),
              runtime::err::Overflow);
}

TEST(AutomationDbusCodec, ReceivedValuesAreCheckedAndConverted)
{
    const wire::ObjectCodec none{nullptr, nullptr};
    // (qv) written by hand: a type code with a payload of another D-Bus type.
    auto tagged = [](DBusMessageIter* out, dbus_uint16_t typeCode, int payloadType, const void* payload) {
        const char signature[2] = {static_cast<char>(payloadType), 0};
        DBusMessageIter field, variant;
        dbus_message_iter_open_container(out, DBUS_TYPE_STRUCT, nullptr, &field);
        dbus_message_iter_append_basic(&field, DBUS_TYPE_UINT16, &typeCode);
        dbus_message_iter_open_container(&field, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, payloadType, payload);
        dbus_message_iter_close_container(&field, &variant);
        dbus_message_iter_close_container(out, &field);
    };
    const dbus_int32_t small = 5;
    const dbus_int32_t big = 70000;
    const double single = 0.1;
    const char* text = "abc";
    Message message;
    DBusMessageIter out = message.writer();
    tagged(&out, code(VarType::I2), DBUS_TYPE_INT32, &small);
    tagged(&out, code(VarType::I2), DBUS_TYPE_INT32, &big);
    tagged(&out, code(VarType::R4), DBUS_TYPE_DOUBLE, &single);
    tagged(&out, code(VarType::R8), DBUS_TYPE_STRING, &text);
    // 77 is used here as a type code the reader does not accept.
    tagged(&out, 77, DBUS_TYPE_INT32, &small);
    dbus_message_iter_append_basic(&out, DBUS_TYPE_DOUBLE, &single);

    std::vector<DBusMessageIter> in = message.args();
    // A 32-bit payload for an Integer is accepted when it fits: 5 becomes Integer 5, while 70000
    // overflows.
    EXPECT_EQ(dbuscodec::readValue(&in[0], none), Variant(int16_t(5)));
    EXPECT_EQ(errorOf([&] { dbuscodec::readValue(&in[1], none); }), runtime::err::Overflow);
    EXPECT_EQ(dbuscodec::readValue(&in[2], none), Variant(0.1f)); // the receiver rounds a Single
    // A string payload under a Double type code, an unknown type code and a bare double that is no
    // (qv) struct are all type mismatches, as is any reader used on the wrong container.
    EXPECT_EQ(errorOf([&] { dbuscodec::readValue(&in[3], none); }), runtime::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { dbuscodec::readValue(&in[4], none); }), runtime::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { dbuscodec::readValue(&in[5], none); }), runtime::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { dbuscodec::readValues(&in[5], none); }), runtime::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { dbuscodec::readString(&in[5]); }), runtime::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { dbuscodec::readInteger(&in[0]); }), runtime::err::TypeMismatch);
}

TEST(AutomationDbusCodec, AnArrayLowerBoundBeyond32BitsIsASubscriptError)
{
    const wire::ObjectCodec none{nullptr, nullptr};
    Message message;
    DBusMessageIter out = message.writer();
    // The lower bound is written as a 64-bit integer; -3 fits in 32 bits, while 2^31 and -2^31-1
    // lie one past either end of the 32-bit range.
    for (const dbus_int64_t lowerBound : {dbus_int64_t(-3), dbus_int64_t(1) << 31, -(dbus_int64_t(1) << 31) - 1}) {
        DBusMessageIter field, items;
        dbus_message_iter_open_container(&out, DBUS_TYPE_STRUCT, nullptr, &field);
        dbus_message_iter_append_basic(&field, DBUS_TYPE_INT64, &lowerBound);
        dbus_message_iter_open_container(&field, DBUS_TYPE_ARRAY, "(qv)", &items);
        dbus_message_iter_close_container(&field, &items);
        dbus_message_iter_close_container(&out, &field);
    }
    std::vector<DBusMessageIter> in = message.args();
    const uint16_t doubles = arrayOf(VarType::R8);
    EXPECT_EQ(dbuscodec::readNatural(&in[0], doubles, none).toArray().lowerBound, -3);
    EXPECT_EQ(errorOf([&] { dbuscodec::readNatural(&in[1], doubles, none); }), runtime::err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { dbuscodec::readNatural(&in[2], doubles, none); }), runtime::err::SubscriptOutOfRange);
}

TEST(AutomationDbusCodec, ADescriptorIsNoValueAndIsNotKeptOpen)
{
    const wire::ObjectCodec none{nullptr, nullptr};
    // Counts this process's open descriptors by listing /proc/self/fd.
    auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    {
        Message message;
        DBusMessageIter out = message.writer();
        ASSERT_TRUE(dbus_message_iter_append_basic(&out, DBUS_TYPE_UNIX_FD, &pipe[0]));
        // Counted after the append, because appending a descriptor already leaves the message
        // holding its own copy.
        const auto before = openDescriptors();
        std::vector<DBusMessageIter> in = message.args();
        // A descriptor is neither a declared natural type nor an event argument; reading it must
        // fail without leaving a duplicated descriptor open.
        EXPECT_EQ(errorOf([&] { dbuscodec::readNatural(&in[0], code(VarType::I4), none); }), runtime::err::TypeMismatch);
        EXPECT_EQ(errorOf([&] { dbuscodec::readEventArgument(&in[0], none); }), runtime::err::TypeMismatch);
        EXPECT_EQ(openDescriptors(), before);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(AutomationDbusCodec, ErrorsCarryNumberSourceAndDescription)
{
    Message call;
    // The serial is set by hand because the message is never sent, and the error reply must name
    // it as its reply serial.
    dbus_message_set_serial(call.m, 3);
    DBusMessage* reply = dbuscodec::errorReply(call.m, 9, QStringLiteral("regpollServer"),
                                                QStringLiteral("Tried to adress CompID: 12\nsecond line"));
    EXPECT_STREQ(dbus_message_get_error_name(reply), "org.automation.Error");
    DBusMessageIter it;
    ASSERT_TRUE(dbus_message_iter_init(reply, &it));
    // The number, source and description travel as one string joined by newlines, and newlines
    // inside the description are kept as they are.
    EXPECT_EQ(dbuscodec::readString(&it),
              QStringLiteral("9\nregpollServer\nTried to adress CompID: 12\nsecond line"));
    EXPECT_EQ(dbus_message_get_reply_serial(reply), 3u);
    dbus_message_unref(reply);
}
