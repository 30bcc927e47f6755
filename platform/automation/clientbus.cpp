/*
 * Holds the client side of the bus: one shared connection per bus address, plus subscriptions that
 * route incoming signals to handlers. A BusConnection delivers every incoming message to
 * receive(), which refuses method calls and hands signals to each subscription whose sender, path
 * and member match exactly. subscribe() and unsubscribe() keep the bus's match rules in step with
 * that table.
 */
#include "platform/automation/clientbus.h"

#include <dbus/dbus.h>
#include <vector>

namespace automation {

std::shared_ptr<ClientBus> ClientBus::shared()
{
    QString address = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    if (address.isEmpty())
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // One per bus address: tests move a process from one private bus to
    // the next.
    static std::map<QString, std::weak_ptr<ClientBus>> connections;
    // A missing entry makes an empty weak pointer, so lock() gives null and the address is
    // connected afresh; a failed connect stores null, so the next call tries again.
    std::shared_ptr<ClientBus> bus = connections[address].lock();
    if (bus && bus->isConnected())
        return bus;
    bus = connect(address);
    connections[address] = bus;
    return bus;
}

std::shared_ptr<ClientBus> ClientBus::connect(const QString& address)
{
    auto bus = std::make_shared<ClientBus>();
    if (!bus->bus_.open(address))
        return nullptr;
    return bus;
}

ClientBus::ClientBus()
    : bus_([this](DBusMessage* message) { receive(message); })
{
}

int ClientBus::subscribe(const QString& sender, const QString& path, const QString& member, SignalHandler handler)
{
    Subscription s{sender, path, member,
                   QStringLiteral("type='signal',sender='%1',path='%2',member='%3'").arg(sender, path, member),
                   std::make_shared<SignalHandler>(std::move(handler))};
    bus_.addMatch(s.rule);
    // Ids start at 1 and grow by one with each subscription, so they are given out in order: 1, 2,
    // 3.
    subscriptions_.emplace(++lastId_, std::move(s));
    return lastId_;
}

void ClientBus::unsubscribe(int id)
{
    auto it = subscriptions_.find(id);
    // An unknown or already removed id does nothing, so unsubscribing twice is harmless.
    if (it == subscriptions_.end())
        return;
    bus_.removeMatch(it->second.rule);
    subscriptions_.erase(it);
}

void ClientBus::receive(DBusMessage* message)
{
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        // This connection serves no objects (the process's broker does).
        if (!dbus_message_get_no_reply(message)) {
            const char* text = "No objects are served on this connection";
            MessagePtr reply(dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_OBJECT, text));
            if (reply)
                bus_.send(std::move(reply));
        }
        return;
    }
    const QString sender = QString::fromUtf8(dbus_message_get_sender(message));
    const QString path = QString::fromUtf8(dbus_message_get_path(message));
    const QString member = QString::fromUtf8(dbus_message_get_member(message));
    // A handler may subscribe or unsubscribe; those it found still run.
    std::vector<std::shared_ptr<SignalHandler>> handlers;
    for (const auto& [id, s] : subscriptions_)
        if (s.sender == sender && s.path == path && s.member == member)
            handlers.push_back(s.handler);
    for (const auto& handler : handlers)
        (*handler)(message);
}

} // namespace automation
