#pragma once
// A client's connection to the bus, with libdbus on the GUI thread: calls to
// other processes' objects and the events they raise. Calls and events come
// over the one connection, so an event that a server raised before it
// answered a call is handled before that call returns.

#include "platform/automation/busconnection.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace automation {

class ClientBus {
public:
    using SignalHandler = std::function<void(DBusMessage*)>;

    // The connection this process's objects use for their calls: to the bus
    // that started the process (DBUS_STARTER_ADDRESS), else to the session
    // bus. It is shared while anyone holds it; null when there is no bus.
    static std::shared_ptr<ClientBus> shared();
    // A connection of its own to the bus at the address (as a second client
    // process would have); null when the bus cannot be reached.
    static std::shared_ptr<ClientBus> connect(const QString& address);

    ClientBus();
    ClientBus(const ClientBus&) = delete;
    ClientBus& operator=(const ClientBus&) = delete;

    QString uniqueName() const { return bus_.uniqueName(); }
    bool isConnected() const { return bus_.isConnected(); }

    // See BusConnection::call; null without a connection.
    MessagePtr call(MessagePtr message, int timeoutMilliseconds) { return bus_.call(std::move(message), timeoutMilliseconds); }
    void send(MessagePtr message) { bus_.send(std::move(message)); }
    // Whether a process holds the name now; a unique name (":1.42") that
    // has none is a process gone from the bus for good.
    bool nameHasOwner(const QString& name) { return bus_.nameHasOwner(name); }

    // Calls the handler for every signal of this name from this sender
    // (a unique name) and path, until unsubscribed.
    int subscribe(const QString& sender, const QString& path, const QString& member, SignalHandler handler);
    void unsubscribe(int id);

private:
    struct Subscription {
        QString sender;
        QString path;
        QString member;
        QString rule;
        std::shared_ptr<SignalHandler> handler;
    };

    void receive(DBusMessage* message);

    BusConnection bus_;
    std::map<int, Subscription> subscriptions_;
    int lastId_ = 0;
};

} // namespace automation
