/*
 * Carries late-bound calls from this process to an object in another process over the bus.
 * createAt asks a server's factory at "/" for a new object and wraps the returned path in a Proxy
 * whose reference the server already counted. Other proxies take their reference with an AddRef
 * that does not wait. Each proxy sends Release once, from release() or its destructor. Calls go
 * through send: it builds the Dispatch message from a cached head, encodes objects as bus name and
 * path, waits for the reply and copies by-reference values back. Event handlers are bus
 * subscriptions that end at release.
 */
#include "platform/automation/proxy.h"

#include "platform/automation/broker.h"
#include "platform/automation/dbuscodec.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"

#include <cstring>
#include <dbus/dbus.h>
#include <tuple>

namespace automation {

namespace {

MessagePtr methodCall(const QString& service, const QString& path, const QString& interface, const char* method)
{
    // libdbus returns null here only when out of memory, hence bad_alloc.
    DBusMessage* m = dbus_message_new_method_call(service.toUtf8().constData(), path.toUtf8().constData(),
                                                  interface.toUtf8().constData(), method);
    if (!m)
        throw std::bad_alloc();
    // The bus starts a server only for a creation; a call to an object
    // whose server has gone fails.
    dbus_message_set_auto_start(m, FALSE);
    return MessagePtr(m);
}

// The answer of a call; an error reply raises its error.
MessagePtr answer(const std::shared_ptr<ClientBus>& bus, MessagePtr call, int timeout)
{
    // A missing reply is treated as a disconnected bus.
    MessagePtr reply = bus->call(std::move(call), timeout);
    if (!reply)
        wire::raiseError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), QString());
    // An error reply is turned back into the raised error by the codec.
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR)
        dbuscodec::raiseFromReply(reply.get());
    return reply;
}

} // namespace

std::shared_ptr<Proxy> Proxy::create(const QString& progId)
{
    return create(progId, ClientBus::shared());
}

std::shared_ptr<Proxy> Proxy::create(const QString& progId, const std::shared_ptr<ClientBus>& bus)
{
    return createAt(wire::busNameForProgId(progId), progId, bus);
}

std::shared_ptr<Proxy> Proxy::createAt(const QString& busName, const QString& classId,
                                       const std::shared_ptr<ClientBus>& bus)
{
    // Every failure to create maps to CantCreateObject, with the class identifier and the reason
    // in the text.
    auto cannotCreate = [&](const QString& why) {
        return runtime::Error(runtime::err::CantCreateObject,
                              QStringLiteral("ActiveX component can't create object (%1: %2)").arg(classId, why),
                              classId);
    };
    if (!bus)
        throw cannotCreate(QStringLiteral("no bus"));
    MessagePtr call = methodCall(busName, QStringLiteral("/"), wire::FactoryInterface, "CreateObject");
    // Overrides the default set in methodCall, so the bus may start the server for this call.
    dbus_message_set_auto_start(call.get(), TRUE);
    DBusMessageIter out = dbuscodec::appender(call.get());
    dbuscodec::appendString(&out, classId);
    // A fixed two minutes, matching the default of later calls; setTimeout cannot apply to a proxy
    // that does not exist yet.
    MessagePtr reply = bus->call(std::move(call), 120000);
    if (!reply)
        throw cannotCreate(QStringLiteral("no bus"));
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        // An error carrying the automation error name came from the server's own code and keeps
        // its error. Any other error, e.g. no such service, becomes error 429.
        if (wire::ErrorName == QLatin1String(dbus_message_get_error_name(reply.get())))
            dbuscodec::raiseFromReply(reply.get());
        const QString text = dbuscodec::errorText(reply.get());
        throw cannotCreate(text.isEmpty() ? QString::fromUtf8(dbus_message_get_error_name(reply.get())) : text);
    }
    std::vector<DBusMessageIter> in = dbuscodec::arguments(reply.get());
    if (in.empty())
        runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
    const QString path = dbuscodec::readString(&in[0]);
    // The reply's sender is the server's unique name, so later calls reach this server instance.
    // true: the server counted the reference for us.
    return std::make_shared<Proxy>(bus, QString::fromUtf8(dbus_message_get_sender(reply.get())), path, true);
}

// An empty countedOn counts as expired, so a proxy built without one sends AddRef and Release over
// its own bus.
Proxy::Proxy(std::shared_ptr<ClientBus> bus, QString service, QString path, bool ownsReference,
             std::weak_ptr<BusConnection> countedOn)
    : bus_(std::move(bus))
    , service_(std::move(service))
    , path_(std::move(path))
    , countedOn_(std::move(countedOn))
    , ownCounting_(countedOn_.expired())
    , owned_(true)
{
    if (!ownsReference)
        sendCount("AddRef");
}

void Proxy::sendCount(const char* method)
{
    MessagePtr call = newCall(method);
    // AddRef and Release expect no reply, so a server that never answers cannot hold up the
    // caller.
    dbus_message_set_no_reply(call.get(), TRUE);
    if (ownCounting_)
        bus_->send(std::move(call));
    else if (std::shared_ptr<BusConnection> counting = countedOn_.lock())
        counting->send(std::move(call));
    // else the serving connection is gone with the process's end
}

Proxy::~Proxy()
{
    release();
}

void Proxy::release()
{
    // release runs once: a second call, and the destructor after an explicit release, do nothing.
    if (!owned_)
        return;
    owned_ = false;
    for (int id : subscriptions_)
        bus_->unsubscribe(id);
    subscriptions_.clear();
    // The server may end at this release; nobody waits for the answer.
    sendCount("Release");
}

MessagePtr Proxy::newCall(const char* method) const
{
    return methodCall(service_, path_, wire::DispatchInterface, method);
}

bool Proxy::Head::operator<(const Head& other) const
{
    // strcmp compares the method text, so equal names at different addresses give the same key.
    if (int order = std::strcmp(method, other.method))
        return order < 0;
    return std::tie(number, kinds, text) < std::tie(other.number, other.kinds, other.text);
}

MessagePtr Proxy::headed(const Head& head, bool noArguments)
{
    // The cache is capped: the 65th distinct head first clears all 64 cached ones.
    constexpr std::size_t MostHeads = 64;
    // noArguments is part of the key because that variant already holds the appended empty list
    // and can take no more arguments.
    const std::pair<Head, bool> key{head, noArguments};
    auto it = heads_.find(key);
    if (it == heads_.end()) {
        if (heads_.size() >= MostHeads)
            heads_.clear();
        MessagePtr call = newCall(head.method);
        DBusMessageIter out = dbuscodec::appender(call.get());
        // The two head arguments differ by method, as the Head struct describes; any other method
        // (CallByPosition) sends iid then position.
        if (std::strcmp(head.method, "Invoke") == 0) {
            dbuscodec::appendInt32(&out, head.number);
            dbuscodec::appendUInt16(&out, head.kinds);
        } else if (std::strcmp(head.method, "InvokeByName") == 0) {
            dbuscodec::appendString(&out, head.text);
            dbuscodec::appendUInt16(&out, head.kinds);
        } else {
            dbuscodec::appendString(&out, head.text);
            dbuscodec::appendInt32(&out, head.number);
        }
        // Appending the empty list here completes the message, so an argument-free call needs no
        // further appends after the copy.
        if (noArguments)
            dbuscodec::appendValues(&out, {}, wire::ObjectCodec{});
        it = heads_.emplace(key, std::move(call)).first;
    }
    // A copy gets its own serial when it is sent; the original is never sent.
    DBusMessage* copy = dbus_message_copy(it->second.get());
    if (!copy)
        throw std::bad_alloc();
    return MessagePtr(copy);
}

Variant Proxy::send(const Head& head, std::vector<Variant>& args)
{
    if (!owned_)
        runtime::raise(runtime::err::ObjectRequired, QStringLiteral("automation"));
    // The encoder sends a proxy as its own service and path, and a local server object as this
    // process's unique name and the broker's path for it. Anything else raises TypeMismatch.
    wire::ObjectCodec codec{
        [](const DispatchPtr& o) -> std::pair<QString, QString> {
            if (auto proxy = std::dynamic_pointer_cast<Proxy>(o))
                return {proxy->service(), proxy->path()};
            auto local = std::dynamic_pointer_cast<ServerObject>(o);
            Broker* broker = Broker::instance();
            if (!local || !broker)
                runtime::raise(runtime::err::TypeMismatch, QStringLiteral("automation"));
            return {broker->uniqueName(), broker->pathOf(local)};
        },
        [this](const QString& name, const QString& objectPath) -> DispatchPtr {
            Broker* broker = Broker::instance();
            if (broker && name == broker->uniqueName())
                return broker->objectAt(objectPath);
            // The replying server counted its own objects for us; a third
            // process's object we count ourselves.
            return std::make_shared<Proxy>(bus_, name, objectPath, name == service_);
        }};

    // With arguments, the copied head has no list yet, and the argument list is appended to it
    // below.
    MessagePtr call = headed(head, args.empty());
    if (!args.empty()) {
        DBusMessageIter out = dbuscodec::appender(call.get());
        dbuscodec::appendValues(&out, args, codec);
    }
    MessagePtr reply = answer(bus_, std::move(call), timeout_);
    std::vector<DBusMessageIter> in = dbuscodec::arguments(reply.get());
    // The reply must have exactly two arguments: the result and the list of by-reference values.
    if (in.size() != 2)
        runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
    Variant result = dbuscodec::readValue(&in[0], codec);
    std::vector<Variant> back = dbuscodec::readValues(&in[1], codec);
    // args is replaced only when the list has the same length, so a short list leaves the caller's
    // values untouched.
    if (back.size() == args.size())
        args = std::move(back);
    return result;
}

Variant Proxy::invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args)
{
    return send(Head{"InvokeByName", name, 0, kinds}, args);
}

Variant Proxy::invokeId(int32_t dispId, uint16_t kinds, std::vector<Variant>& args)
{
    return send(Head{"Invoke", QString(), dispId, kinds}, args);
}

Variant Proxy::callByPosition(const QString& iid, int position, std::vector<Variant>& args)
{
    return send(Head{"CallByPosition", iid, position, 0}, args);
}

int32_t Proxy::dispIdOf(const QString& name)
{
    // The cache is keyed by lower-case name, so "Name" and "NAME" cost one round trip. An unknown
    // name raises through answer and is not cached.
    auto it = idCache_.find(name.toLower());
    if (it != idCache_.end())
        return *it;
    if (!owned_)
        runtime::raise(runtime::err::ObjectRequired, QStringLiteral("automation"));
    MessagePtr call = newCall("GetIDsOfNames");
    DBusMessageIter out = dbuscodec::appender(call.get());
    dbuscodec::appendString(&out, name);
    MessagePtr reply = answer(bus_, std::move(call), timeout_);
    std::vector<DBusMessageIter> in = dbuscodec::arguments(reply.get());
    if (in.empty())
        runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
    const auto id = static_cast<int32_t>(dbuscodec::readInteger(&in[0]));
    idCache_.insert(name.toLower(), id);
    return id;
}

void Proxy::onEvent(const QString& eventName, std::function<void(const std::vector<Variant>&)> handler)
{
    if (!owned_)
        runtime::raise(runtime::err::ObjectRequired, QStringLiteral("automation"));
    // The handler keeps no pointer to the proxy: it may be released by the
    // handler itself.
    const std::shared_ptr<ClientBus> bus = bus_;
    // The closure captures only the bus and the handler.
    auto deliver = [bus, handler](DBusMessage* message) {
        // The null encoder is enough because events are only decoded. Each object in an event
        // becomes a new proxy that takes its own reference with AddRef.
        wire::ObjectCodec codec{nullptr, [bus](const QString& name, const QString& objectPath) -> DispatchPtr {
                                    return std::make_shared<Proxy>(bus, name, objectPath, false);
                                }};
        std::vector<Variant> values;
        try {
            for (DBusMessageIter& it : dbuscodec::arguments(message))
                values.push_back(dbuscodec::readEventArgument(&it, codec));
        } catch (const runtime::Error&) {
            // A signal whose arguments fail to decode is dropped without calling the handler.
            return; // not an event of the contract
        }
        handler(values);
    };
    // The subscription id is kept so that release can unsubscribe it.
    subscriptions_.push_back(bus_->subscribe(service_, path_, eventName, std::move(deliver)));
}

} // namespace automation
