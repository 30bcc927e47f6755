/*
 * Serves the method calls that reach the broker's connection. It first checks that the path lies
 * in the served tree and answers Introspect itself, then sends "/" to the factory and every other
 * path to an object, over either the Dispatch interface or the library's typed interface. A Call
 * carries the message, its header fields and a codec: encode counts local objects as references of
 * the caller, and decode turns references back into table objects or proxies. Replies are built
 * unaddressed, filled with arguments, then addressed by answer(). Any exception other than
 * ProcessEnded becomes an automation error reply.
 */
#include "platform/automation/callserver.h"

#include "platform/automation/broker.h"
#include "platform/automation/dbuscodec.h"
#include "platform/automation/interfacexml.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"
#include "platform/runtime/process.h"
#include "platform/runtime/steps.h"

#include <cstring>
#include <dbus/dbus.h>
#include <new>

namespace automation {

namespace {

// An answer not yet addressed to its call: see CallServer::answer.
MessagePtr newReply()
{
    // The return has no reply serial or destination yet; answer() sets both once the arguments are
    // in.
    DBusMessage* reply = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    if (!reply)
        throw std::bad_alloc();
    return MessagePtr(reply);
}

MessagePtr dbusError(DBusMessage* call, const char* name, const QString& text)
{
    // dbus_message_new_error addresses the error to the call itself, so it needs no answer().
    DBusMessage* error = dbus_message_new_error(call, name, text.toUtf8().constData());
    if (!error)
        throw std::bad_alloc();
    return MessagePtr(error);
}

bool same(const char* a, const char* b)
{
    // A header field that is absent (null) never matches, so a call without an interface fails
    // every same() test on it.
    return a && std::strcmp(a, b) == 0;
}

// The tree served: the factory at "/", the instances below "/<class>".
bool inTree(const Library& library, const char* path)
{
    if (same(path, "/"))
        return true;
    // Any other path must start with '/' and its first segment must be a class name, so "/Doc" and
    // "/Doc/3" both pass when a class is named "Doc".
    if (!path || path[0] != '/')
        return false;
    const char* end = std::strchr(path + 1, '/');
    // The segment length leaves out the leading slash: for "/Doc/3" end is at index 4, so the
    // length is 4 - 0 - 1 = 3, giving "Doc"; without a second slash the rest of the path is taken.
    const QLatin1String top(path + 1, end ? end - path - 1 : qsizetype(std::strlen(path + 1)));
    for (const ClassInfo& c : library.classes)
        if (c.name == top)
            return true;
    return false;
}

qsizetype argumentCount(DBusMessage* message)
{
    qsizetype count = 0;
    DBusMessageIter it;
    // Init fails on a message with no arguments, which leaves the count at 0.
    if (dbus_message_iter_init(message, &it))
        do
            ++count;
        while (dbus_message_iter_next(&it));
    return count;
}

// Arguments that do not fit a method of the layer: 450 when their number
// is wrong, else 13.
void checkSignature(DBusMessage* message, const wire::WireMethod& method, const QString& source)
{
    // Only an exact match with the wire method's input signature passes.
    if (dbus_message_has_signature(message, method.inSignature.constData()))
        return;
    // For a method of three inputs, a call with two arguments raises WrongArgumentCount, and a
    // call with three of the wrong types raises TypeMismatch.
    runtime::raise(argumentCount(message) != static_cast<qsizetype>(method.in.size())
                       ? runtime::err::WrongArgumentCount
                       : runtime::err::TypeMismatch,
                   source);
}

// The number of values in an argument list a(qv) against the member's
// parameters, counted only as far as one more than it takes.
void checkValueCount(DBusMessageIter* list, const Member& member, const QString& source)
{
    DBusMessageIter items;
    dbus_message_iter_recurse(list, &items);
    std::size_t count = 0;
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        // Counting stops at params + 1, so a list of 1000 values against two parameters is walked
        // only three steps before the mismatch is raised.
        if (++count > member.params.size())
            break;
        dbus_message_iter_next(&items);
    }
    if (count != member.params.size())
        runtime::raise(runtime::err::WrongArgumentCount, source);
}

} // namespace

struct CallServer::Call {
    DBusMessage* message;
    const char* path;
    const char* member;
    const char* interface;
    wire::ObjectCodec codec;

    // The caller's unique name, which counts its references.
    QString client() const { return QString::fromUtf8(dbus_message_get_sender(message)); }
};

void CallServer::serve(DBusMessage* message)
{
    const Library& library = broker_.library();
    // The codec is left empty here because its lambdas capture c by reference and are set once c
    // exists.
    Call c{message, dbus_message_get_path(message), dbus_message_get_member(message),
           dbus_message_get_interface(message), {}};
    if (!inTree(library, c.path)) {
        broker_.reply(message, dbusError(message, DBUS_ERROR_UNKNOWN_OBJECT,
                                         QStringLiteral("No such object path '%1'").arg(QString::fromUtf8(c.path))));
        return;
    }
    if (same(c.interface, DBUS_INTERFACE_INTROSPECTABLE) && same(c.member, "Introspect")) {
        MessagePtr r = newReply();
        DBusMessageIter out = dbuscodec::appender(r.get());
        dbuscodec::appendString(&out, introspect(library, broker_.objects(), QString::fromUtf8(c.path)));
        answer(message, std::move(r));
        return;
    }

    // Objects of this process in an answer count as references of the
    // caller; an object of another process that arrives in a call is
    // counted for this process (without waiting: see Proxy) over the
    // serving connection, ahead of the answer.
    c.codec.encode = [this, &c](const DispatchPtr& o) -> std::pair<QString, QString> {
        if (auto local = std::dynamic_pointer_cast<ServerObject>(o)) {
            // Each local object written into an answer adds one reference for the caller, so an
            // answer holding the same object twice counts it twice.
            broker_.addClientRef(local, c.client());
            return {broker_.uniqueName(), local->objectPath()};
        }
        auto proxy = std::dynamic_pointer_cast<Proxy>(o);
        return {proxy->service(), proxy->path()};
    };
    c.codec.decode = [this](const QString& bus, const QString& objectPath) -> DispatchPtr {
        // A reference that carries this server's own unique name is looked up in the object table
        // rather than proxied.
        if (bus == broker_.uniqueName())
            return broker_.objectAt(objectPath);
        std::shared_ptr<ClientBus> client = ClientBus::shared();
        if (!client)
            runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
        return std::make_shared<Proxy>(client, bus, objectPath, false, broker_.connection());
    };

    // ProcessEnded is passed on out of serve(); every other exception is answered as an error
    // reply with its number, source and description.
    try {
        if (same(c.path, "/"))
            serveFactory(c);
        else
            serveObject(c);
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        const runtime::Error e = runtime::toError(std::current_exception());
        broker_.reply(message, MessagePtr(dbuscodec::errorReply(message, e.number(), e.source(), e.description())));
    }
}

void CallServer::answer(DBusMessage* call, MessagePtr reply)
{
    // libdbus rewrites the whole header for every argument appended at the
    // top of a message: appended before the header fields that address the
    // answer, the arguments cost a fifth less.
    const char* caller = dbus_message_get_sender(call);
    dbus_message_set_no_reply(reply.get(), TRUE);
    // The reply serial ties the answer to its call; the destination is set only when the call had
    // a sender.
    if (!dbus_message_set_reply_serial(reply.get(), dbus_message_get_serial(call))
        || (caller && !dbus_message_set_destination(reply.get(), caller)))
        throw std::bad_alloc();
    // broker_.reply() drops the answer when the caller flagged the call as wanting none.
    broker_.reply(call, std::move(reply));
}

const QByteArray& CallServer::typedInterfaceName(const Interface& iface)
{
    // Cached per Interface address, and an empty entry means not yet computed, so the name is
    // built on first use only.
    QByteArray& name = typedNames_[&iface];
    if (name.isEmpty())
        name = wire::typedInterfaceName(broker_.library().name, iface.name()).toUtf8();
    return name;
}

void CallServer::serveFactory(Call& c)
{
    const Library& library = broker_.library();
    // A call without an interface is accepted; one that names an interface must name the
    // factory's.
    if (c.interface && !same(c.interface, "org.automation.ClassFactory"))
        runtime::raise(runtime::err::NoAutomationInterface, library.name);
    const wire::WireMethod* method = wire::findMethod(wire::factoryMethods(), c.member);
    if (!method)
        runtime::raise(runtime::err::NotSupported, library.name);
    // The signature check comes before reading, so in[0] is known to hold the class identifier as
    // a string.
    checkSignature(c.message, *method, library.name);
    std::vector<DBusMessageIter> in = dbuscodec::arguments(c.message);
    const ClassInfo* cls = library.classById(dbuscodec::readString(&in[0]));
    if (!cls || !cls->creatable || !cls->create)
        runtime::raise(runtime::err::CantCreateObject, library.name);
    std::shared_ptr<ServerObject> object = cls->create();
    // The new object is counted as the caller's reference before the answer that carries its path
    // goes out.
    broker_.addClientRef(object, c.client());
    MessagePtr r = newReply();
    DBusMessageIter out = dbuscodec::appender(r.get());
    dbuscodec::appendObjectPath(&out, object->objectPath());
    answer(c.message, std::move(r));
}

void CallServer::serveObject(Call& c)
{
    std::shared_ptr<ServerObject> object = broker_.objectAt(QString::fromUtf8(c.path));
    if (!object) {
        // An unknown object under a known class gets a D-Bus UnknownObject error, not an
        // automation error.
        broker_.reply(c.message, dbusError(c.message, DBUS_ERROR_UNKNOWN_OBJECT,
                                           QStringLiteral("No object at %1").arg(QString::fromUtf8(c.path))));
        return;
    }
    const QString& source = object->classInfo().name;
    if (!c.interface) {
        // Without an interface, Dispatch method names are tried first, so a typed member that
        // shares a Dispatch method's name is reached only through its typed interface.
        if (!serveDispatch(c, object) && !serveTyped(c, object))
            runtime::raise(runtime::err::NotSupported, source);
        return;
    }
    if (same(c.interface, "org.automation.Dispatch")) {
        if (!serveDispatch(c, object))
            runtime::raise(runtime::err::NotSupported, source);
        return;
    }
    // The typed interface name is qualified by the library name and cached per interface.
    if (typedInterfaceName(object->iface()) == c.interface) {
        if (!serveTyped(c, object))
            runtime::raise(runtime::err::NotSupported, source);
        return;
    }
    runtime::raise(runtime::err::NoAutomationInterface, source);
}

bool CallServer::serveDispatch(Call& c, const std::shared_ptr<ServerObject>& object)
{
    const wire::WireMethod* method = wire::findMethod(wire::dispatchMethods(), c.member);
    if (!method)
        return false;
    const QString& source = object->classInfo().name;
    checkSignature(c.message, *method, source);
    const Interface& iface = object->iface();
    DBusMessageIter in[3];
    if (!method->in.empty()) {
        dbus_message_iter_init(c.message, &in[0]);
        // Each iterator is a copy of the one before, advanced once, so in[i] points at argument i.
        for (std::size_t i = 1; i < method->in.size(); ++i) {
            in[i] = in[i - 1];
            dbus_message_iter_next(&in[i]);
        }
    }
    const char* name = method->name;
    if (same(name, "AddRef")) {
        broker_.addClientRef(object, c.client());
        answer(c.message, newReply());
    } else if (same(name, "Release")) {
        // The answer goes out before the release because dropping the last reference may end the
        // object and, with it, the process.
        answer(c.message, newReply());
        broker_.release(object->objectPath(), c.client());
    } else if (same(name, "GetIDsOfNames")) {
        const int32_t id = iface.dispIdOf(dbuscodec::readString(&in[0]));
        // -1 is what dispIdOf() gives for a name that the interface does not know.
        if (id == -1)
            runtime::raise(runtime::err::NotSupported, source);
        MessagePtr r = newReply();
        DBusMessageIter out = dbuscodec::appender(r.get());
        dbuscodec::appendInt32(&out, id);
        answer(c.message, std::move(r));
    } else if (same(name, "GetTypeInfo")) {
        const ClassInfo& cls = object->classInfo();
        MessagePtr r = newReply();
        DBusMessageIter out = dbuscodec::appender(r.get());
        // Five strings always go out; the last one is empty when the class has no event interface.
        for (const QString& s : {broker_.library().name, cls.name, cls.clsid, iface.iid(),
                                 cls.events ? cls.events->iid : QString()})
            dbuscodec::appendString(&out, s);
        answer(c.message, std::move(r));
    } else if (same(name, "Invoke")) {
        invoke(c, *object,
               iface.byDispId(static_cast<int32_t>(dbuscodec::readInteger(&in[0])),
                              static_cast<uint16_t>(dbuscodec::readInteger(&in[1]))),
               &in[2]);
    } else if (same(name, "InvokeByName")) {
        invoke(c, *object,
               iface.byName(dbuscodec::readString(&in[0]), static_cast<uint16_t>(dbuscodec::readInteger(&in[1]))),
               &in[2]);
    } else { // CallByPosition
        // The first argument must name this object's interface id, in any letter case, before the
        // position is used.
        if (dbuscodec::readString(&in[0]).compare(iface.iid(), Qt::CaseInsensitive) != 0)
            runtime::raise(runtime::err::NoAutomationInterface, source);
        invoke(c, *object, iface.byPosition(static_cast<int>(dbuscodec::readInteger(&in[1]))), &in[2]);
    }
    return true;
}

void CallServer::invoke(Call& c, ServerObject& object, const Member* target, DBusMessageIter* args)
{
    if (!target)
        runtime::raise(runtime::err::NotSupported, object.classInfo().name);
    // The value count is checked before any value is decoded.
    checkValueCount(args, *target, object.classInfo().name);
    std::vector<Variant> values = dbuscodec::readValues(args, c.codec);
    const Variant result = object.invokeMember(*target, values);
    MessagePtr r = newReply();
    DBusMessageIter out = dbuscodec::appender(r.get());
    dbuscodec::appendValue(&out, result, c.codec);
    // After invoking, the reply carries the result followed by every argument value, so changes
    // the member made to them reach the caller.
    dbuscodec::appendValues(&out, values, c.codec);
    answer(c.message, std::move(r));
}

// The typed interface: natural D-Bus types, by-reference arguments come
// back after the result.
bool CallServer::serveTyped(Call& c, const std::shared_ptr<ServerObject>& object)
{
    const Member* m = object->iface().byTypedName(c.member);
    if (!m)
        return false;
    std::vector<DBusMessageIter> in = dbuscodec::arguments(c.message);
    // The typed path has no signature check: only the number of arguments is compared here, and
    // readNatural() reads each one as its parameter's type.
    if (in.size() != m->params.size())
        runtime::raise(runtime::err::WrongArgumentCount, object->classInfo().name);
    std::vector<Variant> args;
    args.reserve(in.size());
    for (std::size_t i = 0; i < m->params.size(); ++i)
        args.push_back(dbuscodec::readNatural(&in[i], m->params[i].type, c.codec));
    const Variant result = object->invokeMember(*m, args);
    MessagePtr r = newReply();
    DBusMessageIter out = dbuscodec::appender(r.get());
    // A member whose result type is Empty adds no result, so its reply holds only the by-reference
    // arguments.
    if (m->result != code(VarType::Empty))
        dbuscodec::appendNatural(&out, result, m->result, c.codec);
    for (std::size_t i = 0; i < m->params.size(); ++i)
        if (m->params[i].byRef)
            dbuscodec::appendNatural(&out, args[i], m->params[i].type, c.codec);
    answer(c.message, std::move(r));
    return true;
}

} // namespace automation
