/*
 * Builds the AutoTest library served by the test server: a creatable Thing class and a Child class
 * that has no factory, so Child objects come only from Thing's Child getter. Each class is
 * described by a static member table, and the first field of each row is the position that
 * callMember switches on. library() builds the Library once. Thing's factory looks its ClassInfo
 * up again by name, so every new object is bound to that one description. Thing keeps a number and
 * a text between calls, changes by-reference arguments in place, throws errors on request, raises
 * Changed, and reports its process id and the broker's client count.
 */
#include "tests/platform/automation/autotest_objects.h"

#include "platform/automation/broker.h"
#include "platform/automation/object.h"
#include "platform/runtime/error.h"

#include <unistd.h>

namespace autotest {

using namespace automation;

namespace {

// These are short names for the type codes used in the member tables below.
constexpr uint16_t R8 = code(VarType::R8);
constexpr uint16_t I4 = code(VarType::I4);
constexpr uint16_t Str = code(VarType::BStr);
constexpr uint16_t Obj = code(VarType::Dispatch);
constexpr uint16_t Var = code(VarType::Variant);

const Interface& thingInterface()
{
    // Value and Name each have two rows, a put and a get that share one id. Their positions
    // differ, so callMember can tell the two directions apart.
    static const Interface i(QStringLiteral("_Thing"), ThingIid,
                             {
                                 {1, 0x68030000, QStringLiteral("Value"), PropertyPut, {{QStringLiteral("value"), R8, true}}, 0},
                                 {2, 0x68030000, QStringLiteral("Value"), PropertyGet, {}, R8},
                                 {3, 0x68030001, QStringLiteral("Name"), PropertyPut, {{QStringLiteral("value"), Str, true}}, 0},
                                 {4, 0x68030001, QStringLiteral("Name"), PropertyGet, {}, Str},
                                 {5, 0x60030002, QStringLiteral("Twice"), Method, {{QStringLiteral("x"), R8, true}}, R8},
                                 {6, 0x60030003, QStringLiteral("Fail"), Method, {{QStringLiteral("number"), I4, false}}, 0},
                                 {7, 0x68030004, QStringLiteral("Child"), PropertyGet, {}, Obj},
                                 {8, 0x60030005, QStringLiteral("Fire"), Method, {{QStringLiteral("text"), Str, false}}, 0},
                                 {9, 0x68030006, QStringLiteral("ProcessId"), PropertyGet, {}, I4},
                                 {10, 0x68030007, QStringLiteral("ClientRefs"), PropertyGet, {}, I4},
                                 {11, 0x60030008, QStringLiteral("Sum"), Method, {{QStringLiteral("values"), Var, true}}, R8},
                             });
    return i;
}

const Interface& childInterface()
{
    // Child's table has a single getter, so its callMember needs no switch.
    static const Interface i(QStringLiteral("_Child"), QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000002}"),
                             {{1, 0x68030000, QStringLiteral("Owner"), PropertyGet, {}, Str}});
    return i;
}

const EventInterface& thingEvents()
{
    // Changed carries one text argument. Thing raises it from Fire with Fire's own text.
    static const EventInterface e{QStringLiteral("__Thing"), QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000003}"),
                                  {{1, QStringLiteral("Changed"), {{QStringLiteral("text"), Str, false}}}}};
    return e;
}

class Child : public ServerObject {
public:
    Child(const ClassInfo& c, QString owner) : ServerObject(c), owner_(std::move(owner)) {}
    // Whatever member is asked for, the owner text fixed when the object was made is returned.
    Variant callMember(const Member&, std::vector<Variant>&) override { return Variant(owner_); }

private:
    QString owner_;
};

class Thing : public ServerObject {
public:
    explicit Thing(const ClassInfo& c) : ServerObject(c) {}

    Variant callMember(const Member& m, std::vector<Variant>& args) override
    {
        // Each case matches a position in thingInterface. An unlisted position falls through to
        // the empty Variant at the end.
        switch (m.position) {
        case 1: value_ = args[0].toDouble(); return {};
        case 2: return Variant(value_);
        case 3: name_ = args[0].toString(); return {};
        case 4: return Variant(name_);
        // The argument is doubled in place and the same value is returned. For 21, args[0] becomes
        // 42 and the result is 42.
        case 5: args[0] = Variant(args[0].toDouble() * 2); return args[0];
        case 6: throw runtime::Error(args[0].toInt32(), QStringLiteral("Failed on purpose"), QStringLiteral("Thing"));
        case 7:
            // Every read of Child makes a new object. Its owner text comes from name_ at that
            // moment, so with name "A" it reads "child of A", and a later rename does not change
            // children already handed out.
            return Variant(DispatchPtr(makeObject<Child>(*library().classByName(QStringLiteral("Child")),
                                                         QStringLiteral("child of ") + name_)));
        case 8: raiseEvent(QStringLiteral("Changed"), {Variant(args[0].toString())}); return {};
        case 9: return Variant(static_cast<int32_t>(::getpid()));
        // The value is -1 when this process has no broker instance.
        case 10: return Variant(static_cast<int32_t>(Broker::instance() ? Broker::instance()->clientRefCount() : -1));
        case 11: {
            double sum = 0;
            Array& a = args[0].arrayRef();
            // Each element is added and then zeroed through the reference. For [1, 2, 3] the
            // result is 6, and the caller's array becomes [0, 0, 0].
            for (Variant& v : a.items) {
                sum += v.toDouble();
                v = Variant(0.0); // by reference: the caller sees the array emptied
            }
            return Variant(sum);
        }
        }
        return {};
    }

private:
    double value_ = 0;
    QString name_;
};

} // namespace

const Library& library()
{
    // The immediately called lambda fills the Library once, on the first call of library().
    static const Library lib = [] {
        Library l;
        l.name = QStringLiteral("AutoTest");
        l.libid = QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000000}");
        // "AutoTest.Thing" is the name under which the client's Proxy::create asks for this class.
        // The factory calls library() itself, so it may only run after this first initialisation
        // has returned.
        l.classes.push_back(ClassInfo{QStringLiteral("Thing"), QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000011}"),
                                      QStringLiteral("AutoTest.Thing"), true, &thingInterface(), &thingEvents(),
                                      [] {
                                          return std::shared_ptr<ServerObject>(makeObject<Thing>(
                                              *library().classByName(QStringLiteral("Thing"))));
                                      }});
        // Child has an empty name here, the flag false, no events and no factory. Thing's getter
        // is the only place one is made.
        l.classes.push_back(ClassInfo{QStringLiteral("Child"), QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000012}"),
                                      QString(), false, &childInterface(), nullptr, nullptr});
        return l;
    }();
    return lib;
}

} // namespace autotest
