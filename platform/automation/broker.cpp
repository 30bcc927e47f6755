#include "platform/automation/broker.h"

#include "platform/automation/proxy.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "platform/runtime/process.h"
#include "platform/runtime/steps.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QTimer>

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

const char* const FactoryXml = R"xml(  <interface name="org.automation.ClassFactory">
    <method name="CreateObject"><arg name="classId" type="s" direction="in"/><arg name="path" type="o" direction="out"/></method>
  </interface>
)xml";

} // namespace

class Broker::VirtualObject : public QDBusVirtualObject {
public:
    explicit VirtualObject(Broker* broker) : broker_(broker) {}
    QString introspect(const QString& path) const override { return broker_->introspect(path); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        return broker_->handleMessage(message, connection);
    }

private:
    Broker* broker_;
};

Broker::Broker(QDBusConnection connection, const Library& library)
    : connection_(std::move(connection))
    , library_(library)
{
    theBroker = this;
    wire::registerTypes();
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(connection_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& client) {
        clientGone(client);
    });
}

Broker::~Broker()
{
    if (!virtualObjects_.empty()) {
        connection_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterNode);
        for (const ClassInfo& c : library_.classes)
            connection_.unregisterObject(QLatin1Char('/') + c.name, QDBusConnection::UnregisterTree);
    }
    if (theBroker == this)
        theBroker = nullptr;
}

Broker* Broker::instance()
{
    return theBroker;
}

QString Broker::uniqueName() const
{
    return connection_.baseService();
}

bool Broker::start()
{
    if (!connection_.isConnected())
        return false;
    // The factory answers at "/", the instances of a class below "/<class>".
    virtualObjects_.push_back(std::make_unique<VirtualObject>(this));
    if (!connection_.registerVirtualObject(QStringLiteral("/"), virtualObjects_.back().get(),
                                           QDBusConnection::SingleNode))
        return false;
    for (const ClassInfo& c : library_.classes) {
        virtualObjects_.push_back(std::make_unique<VirtualObject>(this));
        if (!connection_.registerVirtualObject(QLatin1Char('/') + c.name, virtualObjects_.back().get(),
                                               QDBusConnection::SubPath))
            return false;
    }
    // A server whose bus goes away has no clients left: it ends with it.
    connection_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                        QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                        SLOT(busGone()));
    auto* check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this] {
        if (!connection_.isConnected())
            busGone();
    });
    check->start(1000);
    for (const ClassInfo& c : library_.classes) {
        if (!c.creatable || c.progId.isEmpty())
            continue;
        if (!connection_.registerService(wire::busNameForProgId(c.progId)))
            return false;
    }
    return true;
}

void Broker::busGone()
{
    runtime::endProcess(0);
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
    if (watcher_->watchedServices().contains(client))
        return;
    watcher_->addWatchedService(client);
    // A client that left before the watch began would never be reported.
    if (!connection_.interface()->isServiceRegistered(client).value())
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
    watcher_->removeWatchedService(client);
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
        QDBusMessage signal = QDBusMessage::createSignal(
            object.objectPath(), wire::typedInterfaceName(library_.name, events->name), event.name);
        wire::ObjectCodec codec{[this](const DispatchPtr& o) {
                                    if (auto local = std::dynamic_pointer_cast<ServerObject>(o))
                                        return std::make_pair(uniqueName(), pathOf(local));
                                    auto proxy = std::dynamic_pointer_cast<Proxy>(o);
                                    return std::make_pair(proxy->service(), proxy->path());
                                },
                                nullptr};
        QList<QVariant> values;
        for (std::size_t i = 0; i < args.size() && i < event.params.size(); ++i)
            values << wire::toNatural(args[i], event.params[i].type, codec);
        signal.setArguments(values);
        connection_.send(signal);
        return;
    }
}

bool Broker::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString path = message.path();
    const QString member = message.member();
    const QString client = message.service();

    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        connection_.send(message.createReply(
            QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n")
            + introspect(path) + QStringLiteral("</node>\n")));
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
            return std::make_shared<Proxy>(connection_, bus, objectPath, false);
        }};

    auto fail = [&](const runtime::Error& e) {
        connection_.send(wire::errorReply(message, e.number(), e.source(), e.description()));
        return true;
    };

    try {
        if (path == QLatin1String("/")) {
            if (member != QLatin1String("CreateObject") || message.arguments().size() != 1)
                return false;
            const ClassInfo* cls = library_.classById(message.arguments().at(0).toString());
            if (!cls || !cls->creatable || !cls->create)
                runtime::raise(runtime::err::CantCreateObject, library_.name);
            std::shared_ptr<ServerObject> object = cls->create();
            addClientRef(object, client);
            connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(object->objectPath()))));
            return true;
        }

        std::shared_ptr<ServerObject> object = objectAt(path);
        if (!object) {
            connection_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                      QStringLiteral("No object at %1").arg(path)));
            return true;
        }
        const QList<QVariant> in = message.arguments();
        const Interface& iface = object->iface();

        if (message.interface() == wire::DispatchInterface || message.interface().isEmpty()) {
            if (member == QLatin1String("AddRef")) {
                addClientRef(object, client);
                connection_.send(message.createReply());
                return true;
            }
            if (member == QLatin1String("Release")) {
                connection_.send(message.createReply());
                release(path, client);
                return true;
            }
            if (member == QLatin1String("GetIDsOfNames") && in.size() == 1) {
                const int32_t id = iface.dispIdOf(in.at(0).toString());
                if (id == -1)
                    runtime::raise(runtime::err::NotSupported, object->classInfo().name);
                connection_.send(message.createReply(QVariant::fromValue<qint32>(id)));
                return true;
            }
            if (member == QLatin1String("GetTypeInfo")) {
                const ClassInfo& c = object->classInfo();
                connection_.send(message.createReply(QList<QVariant>{
                    library_.name, c.name, c.clsid, iface.iid(), c.events ? c.events->iid : QString()}));
                return true;
            }
            const Member* target = nullptr;
            if (member == QLatin1String("Invoke") && in.size() == 3) {
                target = iface.byDispId(in.at(0).toInt(), static_cast<uint16_t>(in.at(1).toUInt()));
            } else if (member == QLatin1String("InvokeByName") && in.size() == 3) {
                target = iface.byName(in.at(0).toString(), static_cast<uint16_t>(in.at(1).toUInt()));
            } else if (member == QLatin1String("CallByPosition") && in.size() == 3) {
                if (in.at(0).toString().compare(iface.iid(), Qt::CaseInsensitive) != 0)
                    runtime::raise(runtime::err::NoAutomationInterface, object->classInfo().name);
                target = iface.byPosition(in.at(1).toInt());
            } else if (!message.interface().isEmpty()) {
                return false;
            }
            if (target || !message.interface().isEmpty()) {
                if (!target)
                    runtime::raise(runtime::err::NotSupported, object->classInfo().name);
                std::vector<Variant> args = wire::fromWire(wire::valuesArgument(in.at(2)), codec);
                const Variant result = object->invokeMember(*target, args);
                connection_.send(message.createReply(QList<QVariant>{
                    QVariant::fromValue(wire::toWire(result, codec)), QVariant::fromValue(wire::toWire(args, codec))}));
                return true;
            }
        }

        // The typed interface: natural D-Bus types, by-reference arguments
        // come back after the result.
        for (const Member& m : iface.members()) {
            if (wire::typedMethodName(m) != member)
                continue;
            if (in.size() != static_cast<int>(m.params.size()))
                runtime::raise(runtime::err::WrongArgumentCount, object->classInfo().name);
            std::vector<Variant> args;
            for (std::size_t i = 0; i < m.params.size(); ++i)
                args.push_back(wire::fromNatural(in.at(static_cast<int>(i)), m.params[i].type, codec));
            const Variant result = object->invokeMember(m, args);
            QList<QVariant> out;
            if (m.result != code(VarType::Empty))
                out << wire::toNatural(result, m.result, codec);
            for (std::size_t i = 0; i < m.params.size(); ++i)
                if (m.params[i].byRef)
                    out << wire::toNatural(args[i], m.params[i].type, codec);
            connection_.send(message.createReply(out));
            return true;
        }
        return false;
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        return fail(runtime::toError(std::current_exception()));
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
