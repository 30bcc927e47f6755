#include "platform/automation/broker.h"

#include "platform/automation/callserver.h"
#include "platform/automation/dbuscodec.h"
#include "platform/automation/proxy.h"
#include "platform/automation/wire.h"
#include "platform/runtime/process.h"

#include <QTimer>
#include <dbus/dbus.h>
#include <new>

namespace automation {

namespace {

Broker* theBroker = nullptr;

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
    , bus_(std::make_shared<BusConnection>([this](DBusMessage* message) { handleMessage(message); }))
    , calls_(std::make_unique<CallServer>(*this))
    , busLost_([] { runtime::endProcess(0); })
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
    // libdbus reports a lost bus as a Disconnected message; this also
    // catches a loss that it has not read yet.
    auto* check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this] {
        if (!bus_->isConnected())
            busLost();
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

void Broker::busLost()
{
    // A server whose bus went away has no clients left.
    if (lost_)
        return;
    lost_ = true;
    busLost_();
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
    objects_.addClientRef(object, client);
    watch(client);
}

void Broker::release(const QString& path, const QString& client)
{
    afterRelease(objects_.release(path, client));
}

void Broker::clientGone(const QString& client)
{
    // A bus that shuts down reports its clients gone before it lets go of
    // this server: an answer from the bus tells the two apart.
    if (!bus_->nameHasOwner(uniqueName())) {
        busLost();
        return;
    }
    if (watched_.erase(client))
        bus_->removeMatch(nameOwnerRule(client));
    afterRelease(objects_.releaseAll(client));
}

void Broker::afterRelease(std::vector<std::shared_ptr<ServerObject>> dropped)
{
    for (auto& object : dropped)
        object.reset(); // may end the object, and with it the process
    if (noClientRefs_ && clientRefCount() == 0)
        noClientRefs_();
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
    switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL: calls_->serve(message); return;
    case DBUS_MESSAGE_TYPE_SIGNAL: handleSignal(message); return;
    }
}

void Broker::handleSignal(DBusMessage* message)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        busLost();
        return;
    }
    if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")
        || !dbus_message_has_sender(message, DBUS_SERVICE_DBUS))
        return;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING,
                              &newOwner, DBUS_TYPE_INVALID)
        && !*newOwner && watched_.count(QString::fromUtf8(name)))
        clientGone(QString::fromUtf8(name));
}

} // namespace automation
