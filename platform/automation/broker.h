#pragma once
// The server side of the automation layer on its own bus connection: takes
// the bus names of the creatable classes, routes what arrives (calls to the
// call server, the bus's news of clients that left to the object table),
// raises events, and ends the program with its bus. Calls are served on the
// GUI thread (see busconnection.h).

#include "platform/automation/busconnection.h"
#include "platform/automation/members.h"
#include "platform/automation/object.h"
#include "platform/automation/objecttable.h"

#include <QObject>
#include <functional>
#include <memory>
#include <set>

namespace automation {

class CallServer;

class Broker : public QObject {
    Q_OBJECT
public:
    // Serves the library on the bus that started this process (else the
    // session bus) once start() ran.
    explicit Broker(const Library& library);
    ~Broker() override;

    // The broker of this process, if one was made.
    static Broker* instance();

    // Connects, serves the objects, then takes the bus names of every
    // creatable class. False when there is no bus or the bus refuses a name
    // (another server holds it).
    bool start();

    const Library& library() const { return library_; }
    // The unique name of the serving connection: objects of this process
    // travel with it.
    QString uniqueName() const;
    // The serving connection: the references that this process takes on
    // objects that arrive in calls are counted over it, so they reach the
    // object's server before the answer to the call that brought them.
    std::weak_ptr<BusConnection> connection() const { return bus_; }

    // Runs each time the last reference that a client holds is released
    // (also when a client process leaves the bus).
    void onNoClientReferences(std::function<void()> handler) { noClientRefs_ = std::move(handler); }
    // Runs when the bus connection is lost (the session ended); by default
    // the process ends.
    void onBusLost(std::function<void()> handler) { busLost_ = std::move(handler); }

    ObjectTable& objects() { return objects_; }
    QString pathOf(const std::shared_ptr<ServerObject>& object) { return objects_.pathOf(object); }
    std::shared_ptr<ServerObject> objectAt(const QString& path) const { return objects_.objectAt(path); }

    // Counts a reference that a client connection holds.
    void addClientRef(const std::shared_ptr<ServerObject>& object, const QString& client);
    int clientRefCount() const { return objects_.clientRefCount(); }
    // Lets go of a client's reference (after the answer to its Release).
    void release(const QString& path, const QString& client);

    void emitEvent(ServerObject& object, const QString& name, const std::vector<Variant>& args);

    // Sends the answer to a call, unless the caller asked for none.
    void reply(DBusMessage* call, MessagePtr reply);

    // Forgets an object that ended (called from its final release).
    void forget(ServerObject* object) { objects_.forget(object); }

private:
    void handleMessage(DBusMessage* message);
    void handleSignal(DBusMessage* message);
    void clientGone(const QString& client);
    void watch(const QString& client);
    void afterRelease(std::vector<std::shared_ptr<ServerObject>> dropped);
    void busLost();

    const Library& library_;
    std::shared_ptr<BusConnection> bus_;
    ObjectTable objects_;
    std::unique_ptr<CallServer> calls_;
    std::set<QString> watched_; // clients whose leaving the bus we are told of
    std::function<void()> noClientRefs_;
    std::function<void()> busLost_;
    bool lost_ = false;
};

} // namespace automation
