#include "platform/automation/broker.h"

#include "platform/automation/dbuscodec.h"
#include "platform/automation/proxy.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "platform/runtime/process.h"
#include "platform/runtime/steps.h"

#include <QTimer>
#include <dbus/dbus.h>
#include <new>

namespace automation {

namespace {

Broker* theBroker = nullptr;

QString xmlEscape(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

const char* const DispatchXml = R"xml(  <interface name="org.automation.Dispatch">
    <method name="GetIDsOfNames"><arg name="name" type="s" direction="in"/><arg name="dispId" type="i" direction="out"/></method>
    <method name="Invoke"><arg name="dispId" type="i" direction="in"/><arg name="kinds" type="q" direction="in"/><arg name="args" type="a(qv)" direction="in"/><arg name="result" type="(qv)" direction="out"/><arg name="args" type="a(qv)" direction="out"/></method>
    <method name="InvokeByName"><arg name="name" type="s" direction="in"/><arg name="kinds" type="q" direction="in"/><arg name="args" type="a(qv)" direction="in"/><arg name="result" type="(qv)" direction="out"/><arg name="args" type="a(qv)" direction="out"/></method>
    <method name="CallByPosition"><arg name="iid" type="s" direction="in"/><arg name="position" type="i" direction="in"/><arg name="args" type="a(qv)" direction="in"/><arg name="result" type="(qv)" direction="out"/><arg name="args" type="a(qv)" direction="out"/></method>
    <method name="AddRef"/>
    <method name="Release"/>
    <method name="GetTypeInfo"><arg name="library" type="s" direction="out"/><arg name="className" type="s" direction="out"/><arg name="clsid" type="s" direction="out"/><arg name="iid" type="s" direction="out"/><arg name="eventIid" type="s" direction="out"/></method>
  </interface>
)xml";

const char* const IntrospectionHeader =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";

const char* const FactoryXml = R"xml(  <interface name="org.automation.ClassFactory">
    <method name="CreateObject"><arg name="classId" type="s" direction="in"/><arg name="path" type="o" direction="out"/></method>
  </interface>
)xml";

MessagePtr newReply(DBusMessage* call)
{
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply)
        throw std::bad_alloc();
    return MessagePtr(reply);
}

// The tree served: the factory at "/", the instances below "/<class>".
bool inTree(const Library& library, const QString& path)
{
    if (path == QLatin1String("/"))
        return true;
    const qsizetype slash = path.indexOf(QLatin1Char('/'), 1);
    const QStringView top = QStringView(path).mid(1, slash < 0 ? -1 : slash - 1);
    for (const ClassInfo& c : library.classes)
        if (top == c.name)
            return true;
    return false;
}

MessagePtr errorMessage(DBusMessage* call, const char* name, const QString& text)
{
    DBusMessage* error = dbus_message_new_error(call, name, text.toUtf8().constData());
    if (!error)
        throw std::bad_alloc();
    return MessagePtr(error);
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8); // null (a missing header field) gives an empty text
}

// Tells this server when a client's connection leaves the bus.
QString nameOwnerRule(const QString& client)
{
    return QStringLiteral("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='%1'")
        .arg(client);
}

} // namespace

Broker::Broker(const Library& library)
    : library_(library)
    , bus_(std::make_unique<BusConnection>([this](DBusMessage* message) { handleMessage(message); }))
{
    theBroker = this;
}

Broker::~Broker()
{
    bus_.reset();
    if (theBroker == this)
        theBroker = nullptr;
}

Broker* Broker::instance()
{
    return theBroker;
}

QString Broker::uniqueName() const
{
    return bus_->uniqueName();
}

bool Broker::start()
{
    // Every message reaches handleMessage() from here on, so the objects
    // answer before any name is ours.
    if (!bus_->open())
        return false;
    // A server whose bus goes away has no clients left: it ends with it.
    auto* check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this] {
        if (!bus_->isConnected())
            runtime::endProcess(0);
    });
    check->start(1000);
    for (const ClassInfo& c : library_.classes) {
        if (!c.creatable || c.progId.isEmpty())
            continue;
        if (!bus_->requestName(wire::busNameForProgId(c.progId)))
            return false;
    }
    return true;
}

QString Broker::pathOf(const std::shared_ptr<ServerObject>& object)
{
    if (object->path_.isEmpty()) {
        const QString className = object->classInfo().name;
        object->path_ = QStringLiteral("/%1/%2").arg(className).arg(++classCounters_[className]);
        Entry& e = objects_[object->path_];
        e.weak = object;
        e.serial = ++serial_;
        paths_[object.get()] = object->path_;
    }
    return object->path_;
}

std::shared_ptr<ServerObject> Broker::objectAt(const QString& path) const
{
    auto it = objects_.find(path);
    return it == objects_.end() ? nullptr : it->second.weak.lock();
}

void Broker::watch(const QString& client)
{
    if (!watched_.insert(client).second)
        return;
    bus_->addMatch(nameOwnerRule(client));
    // A client that left before the watch began would never be reported.
    if (!bus_->nameHasOwner(client))
        QTimer::singleShot(0, this, [this, client] { clientGone(client); });
}

void Broker::addClientRef(const std::shared_ptr<ServerObject>& object, const QString& client)
{
    Entry& e = objects_[pathOf(object)];
    e.strong = object;
    ++e.clientRefs[client];
    watch(client);
}

int Broker::clientRefCount() const
{
    int total = 0;
    for (const auto& [path, e] : objects_)
        for (const auto& [client, count] : e.clientRefs)
            total += count;
    return total;
}

void Broker::release(const QString& path, const QString& client)
{
    auto it = objects_.find(path);
    if (it == objects_.end())
        return;
    Entry& e = it->second;
    auto ref = e.clientRefs.find(client);
    if (ref == e.clientRefs.end())
        return; // a client can only let go of its own references
    std::vector<std::shared_ptr<ServerObject>> dropped;
    if (--ref->second == 0)
        e.clientRefs.erase(ref);
    if (e.clientRefs.empty())
        dropped.push_back(std::move(e.strong));
    afterRelease(std::move(dropped));
}

void Broker::clientGone(const QString& client)
{
    if (watched_.erase(client))
        bus_->removeMatch(nameOwnerRule(client));
    // Objects the client got last go first, so a client's data object goes
    // before the object it got it from, as an orderly client would do.
    std::vector<std::pair<quint64, std::shared_ptr<ServerObject>>> dropped;
    for (auto& [path, e] : objects_) {
        if (e.clientRefs.erase(client) && e.clientRefs.empty() && e.strong)
            dropped.emplace_back(e.serial, std::move(e.strong));
    }
    std::sort(dropped.begin(), dropped.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::shared_ptr<ServerObject>> objects;
    for (auto& d : dropped)
        objects.push_back(std::move(d.second));
    afterRelease(std::move(objects));
}

void Broker::afterRelease(std::vector<std::shared_ptr<ServerObject>> dropped)
{
    for (auto& object : dropped)
        object.reset(); // may end the object, and with it the process
    if (noClientRefs_ && clientRefCount() == 0)
        noClientRefs_();
}

void Broker::forget(ServerObject* object)
{
    auto it = paths_.find(object);
    if (it == paths_.end())
        return;
    objects_.erase(it->second);
    paths_.erase(it);
}

void Broker::emitEvent(ServerObject& object, const QString& name, const std::vector<Variant>& args)
{
    const EventInterface* events = object.classInfo().events;
    if (!events)
        return;
    for (const Event& event : events->events) {
        if (event.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        wire::ObjectCodec codec{[this](const DispatchPtr& o) {
                                    if (auto local = std::dynamic_pointer_cast<ServerObject>(o))
                                        return std::make_pair(uniqueName(), pathOf(local));
                                    auto proxy = std::dynamic_pointer_cast<Proxy>(o);
                                    return std::make_pair(proxy->service(), proxy->path());
                                },
                                nullptr};
        MessagePtr signal(dbus_message_new_signal(
            object.objectPath().toUtf8().constData(),
            wire::typedInterfaceName(library_.name, events->name).toUtf8().constData(),
            event.name.toUtf8().constData()));
        if (!signal)
            throw std::bad_alloc();
        DBusMessageIter out = dbuscodec::appender(signal.get());
        for (std::size_t i = 0; i < args.size() && i < event.params.size(); ++i)
            dbuscodec::appendNatural(&out, args[i], event.params[i].type, codec);
        bus_->send(std::move(signal));
        return;
    }
}

void Broker::reply(DBusMessage* call, MessagePtr reply)
{
    if (!dbus_message_get_no_reply(call))
        bus_->send(std::move(reply));
}

void Broker::handleMessage(DBusMessage* message)
{
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
        // A server whose bus goes away has no clients left: it ends with it.
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
            runtime::endProcess(0);
        if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")
            && dbus_message_has_sender(message, DBUS_SERVICE_DBUS)) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                      DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID)
                && !*newOwner && watched_.count(text(name)))
                clientGone(text(name));
        }
        return;
    }
    if (type != DBUS_MESSAGE_TYPE_METHOD_CALL || serveCall(message))
        return;
    reply(message, errorMessage(message, DBUS_ERROR_UNKNOWN_METHOD,
                                QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
                                    .arg(text(dbus_message_get_member(message)), text(dbus_message_get_interface(message)),
                                         text(dbus_message_get_path(message)), text(dbus_message_get_signature(message)))));
}

bool Broker::serveCall(DBusMessage* message)
{
    const QString path = text(dbus_message_get_path(message));
    const QString member = text(dbus_message_get_member(message));
    const QString interface = text(dbus_message_get_interface(message));
    const QString client = text(dbus_message_get_sender(message));

    if (!inTree(library_, path)) {
        reply(message, errorMessage(message, DBUS_ERROR_UNKNOWN_OBJECT, QStringLiteral("No such object path '%1'").arg(path)));
        return true;
    }

    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        MessagePtr r = newReply(message);
        DBusMessageIter out = dbuscodec::appender(r.get());
        dbuscodec::appendString(&out, QLatin1String(IntrospectionHeader) + introspect(path) + QStringLiteral("</node>\n"));
        reply(message, std::move(r));
        return true;
    }

    // Object references in replies are counted for the caller; references
    // that arrive in a call are counted by the proxy that keeps them.
    wire::ObjectCodec codec{
        [this, client](const DispatchPtr& o) {
            if (auto local = std::dynamic_pointer_cast<ServerObject>(o)) {
                addClientRef(local, client);
                return std::make_pair(uniqueName(), local->objectPath());
            }
            auto proxy = std::dynamic_pointer_cast<Proxy>(o);
            return std::make_pair(proxy->service(), proxy->path());
        },
        [this](const QString& bus, const QString& objectPath) -> DispatchPtr {
            if (bus == uniqueName())
                return objectAt(objectPath);
            std::shared_ptr<ClientBus> client = ClientBus::shared();
            if (!client)
                runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
            return std::make_shared<Proxy>(client, bus, objectPath, false);
        }};

    std::vector<DBusMessageIter> in = dbuscodec::arguments(message);
    try {
        if (path == QLatin1String("/")) {
            if (member != QLatin1String("CreateObject") || in.size() != 1)
                return false;
            const ClassInfo* cls = library_.classById(dbuscodec::readString(&in[0]));
            if (!cls || !cls->creatable || !cls->create)
                runtime::raise(runtime::err::CantCreateObject, library_.name);
            std::shared_ptr<ServerObject> object = cls->create();
            addClientRef(object, client);
            MessagePtr r = newReply(message);
            DBusMessageIter out = dbuscodec::appender(r.get());
            dbuscodec::appendObjectPath(&out, object->objectPath());
            reply(message, std::move(r));
            return true;
        }

        std::shared_ptr<ServerObject> object = objectAt(path);
        if (!object) {
            reply(message, errorMessage(message, DBUS_ERROR_UNKNOWN_OBJECT, QStringLiteral("No object at %1").arg(path)));
            return true;
        }
        const Interface& iface = object->iface();

        if (interface == wire::DispatchInterface || interface.isEmpty()) {
            if (member == QLatin1String("AddRef")) {
                addClientRef(object, client);
                reply(message, newReply(message));
                return true;
            }
            if (member == QLatin1String("Release")) {
                reply(message, newReply(message));
                release(path, client);
                return true;
            }
            if (member == QLatin1String("GetIDsOfNames") && in.size() == 1) {
                const int32_t id = iface.dispIdOf(dbuscodec::readString(&in[0]));
                if (id == -1)
                    runtime::raise(runtime::err::NotSupported, object->classInfo().name);
                MessagePtr r = newReply(message);
                DBusMessageIter out = dbuscodec::appender(r.get());
                dbuscodec::appendInt32(&out, id);
                reply(message, std::move(r));
                return true;
            }
            if (member == QLatin1String("GetTypeInfo")) {
                const ClassInfo& c = object->classInfo();
                MessagePtr r = newReply(message);
                DBusMessageIter out = dbuscodec::appender(r.get());
                for (const QString& s : {library_.name, c.name, c.clsid, iface.iid(), c.events ? c.events->iid : QString()})
                    dbuscodec::appendString(&out, s);
                reply(message, std::move(r));
                return true;
            }
            const Member* target = nullptr;
            if (member == QLatin1String("Invoke") && in.size() == 3) {
                target = iface.byDispId(static_cast<int32_t>(dbuscodec::readInteger(&in[0])),
                                        static_cast<uint16_t>(dbuscodec::readInteger(&in[1])));
            } else if (member == QLatin1String("InvokeByName") && in.size() == 3) {
                target = iface.byName(dbuscodec::readString(&in[0]), static_cast<uint16_t>(dbuscodec::readInteger(&in[1])));
            } else if (member == QLatin1String("CallByPosition") && in.size() == 3) {
                if (dbuscodec::readString(&in[0]).compare(iface.iid(), Qt::CaseInsensitive) != 0)
                    runtime::raise(runtime::err::NoAutomationInterface, object->classInfo().name);
                target = iface.byPosition(static_cast<int>(dbuscodec::readInteger(&in[1])));
            } else if (!interface.isEmpty()) {
                return false;
            }
            if (target || !interface.isEmpty()) {
                if (!target)
                    runtime::raise(runtime::err::NotSupported, object->classInfo().name);
                std::vector<Variant> args = dbuscodec::readValues(&in[2], codec);
                const Variant result = object->invokeMember(*target, args);
                MessagePtr r = newReply(message);
                DBusMessageIter out = dbuscodec::appender(r.get());
                dbuscodec::appendValue(&out, result, codec);
                dbuscodec::appendValues(&out, args, codec);
                reply(message, std::move(r));
                return true;
            }
        }

        // The typed interface: natural D-Bus types, by-reference arguments
        // come back after the result.
        for (const Member& m : iface.members()) {
            if (wire::typedMethodName(m) != member)
                continue;
            if (in.size() != m.params.size())
                runtime::raise(runtime::err::WrongArgumentCount, object->classInfo().name);
            std::vector<Variant> args;
            for (std::size_t i = 0; i < m.params.size(); ++i)
                args.push_back(dbuscodec::readNatural(&in[i], m.params[i].type, codec));
            const Variant result = object->invokeMember(m, args);
            MessagePtr r = newReply(message);
            DBusMessageIter out = dbuscodec::appender(r.get());
            if (m.result != code(VarType::Empty))
                dbuscodec::appendNatural(&out, result, m.result, codec);
            for (std::size_t i = 0; i < m.params.size(); ++i)
                if (m.params[i].byRef)
                    dbuscodec::appendNatural(&out, args[i], m.params[i].type, codec);
            reply(message, std::move(r));
            return true;
        }
        return false;
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        const runtime::Error e = runtime::toError(std::current_exception());
        reply(message, MessagePtr(dbuscodec::errorReply(message, e.number(), e.source(), e.description())));
        return true;
    }
}

QString Broker::introspect(const QString& path) const
{
    QString xml;
    if (path == QLatin1String("/")) {
        xml += QLatin1String(FactoryXml);
        for (const ClassInfo& c : library_.classes)
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(c.name);
        return xml;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() == 1) {
        for (const auto& [p, e] : objects_)
            if (p.section(QLatin1Char('/'), 1, 1) == parts.at(0))
                xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(p.section(QLatin1Char('/'), 2, 2));
        return xml;
    }
    const std::shared_ptr<ServerObject> object = objectAt(path);
    if (!object)
        return xml;
    xml += QLatin1String(DispatchXml);
    const Interface& iface = object->iface();
    xml += QStringLiteral("  <interface name=\"%1\">\n").arg(wire::typedInterfaceName(library_.name, iface.name()));
    for (const Member& m : iface.members()) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(wire::typedMethodName(m));
        xml += QStringLiteral("      <annotation name=\"org.automation.DispId\" value=\"0x%1\"/>\n")
                   .arg(static_cast<quint32>(m.dispId), 8, 16, QLatin1Char('0'));
        xml += QStringLiteral("      <annotation name=\"org.automation.Position\" value=\"%1\"/>\n").arg(m.position);
        for (const Param& p : m.params)
            xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                       .arg(xmlEscape(p.name), wire::naturalSignature(p.type));
        if (m.result != code(VarType::Empty))
            xml += QStringLiteral("      <arg name=\"result\" type=\"%1\" direction=\"out\"/>\n")
                       .arg(wire::naturalSignature(m.result));
        for (const Param& p : m.params)
            if (p.byRef)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n")
                           .arg(xmlEscape(p.name), wire::naturalSignature(p.type));
        xml += QStringLiteral("    </method>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    if (const EventInterface* events = object->classInfo().events) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(wire::typedInterfaceName(library_.name, events->name));
        for (const Event& ev : events->events) {
            xml += QStringLiteral("    <signal name=\"%1\">\n").arg(ev.name);
            for (const Param& p : ev.params)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"/>\n")
                           .arg(xmlEscape(p.name), wire::naturalSignature(p.type));
            xml += QStringLiteral("    </signal>\n");
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

} // namespace automation
