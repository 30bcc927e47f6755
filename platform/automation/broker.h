#pragma once
// The server side of the automation layer on its own bus connection: a class
// factory per bus name (the root object "/" of every name the process owns),
// one object path per instance, reference counts per client connection, and
// the release of every reference of a client process that leaves the bus.
// Calls are served on the GUI thread (see busconnection.h).

#include "platform/automation/busconnection.h"
#include "platform/automation/members.h"
#include "platform/automation/object.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace automation {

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

    // Runs each time the last reference that a client holds is released
    // (also when a client process leaves the bus).
    void onNoClientReferences(std::function<void()> handler) { noClientRefs_ = std::move(handler); }

    // The path of an object of this process; given on first use.
    QString pathOf(const std::shared_ptr<ServerObject>& object);
    std::shared_ptr<ServerObject> objectAt(const QString& path) const;

    // Counts a reference that a client connection holds.
    void addClientRef(const std::shared_ptr<ServerObject>& object, const QString& client);
    int clientRefCount() const;

    void emitEvent(ServerObject& object, const QString& name, const std::vector<Variant>& args);

    // The introspection data of a path, without the surrounding node.
    QString introspect(const QString& path) const;

    // Forgets an object that ended (called from its final release).
    void forget(ServerObject* object);

private:
    struct Entry {
        std::weak_ptr<ServerObject> weak;
        std::shared_ptr<ServerObject> strong; // held while any client holds a reference
        std::map<QString, int> clientRefs;
        quint64 serial = 0;
    };

    void handleMessage(DBusMessage* message);
    // Serves a method call; false when no member of ours answers it.
    bool serveCall(DBusMessage* message);
    void reply(DBusMessage* call, MessagePtr reply);
    void release(const QString& path, const QString& client);
    void clientGone(const QString& client);
    void watch(const QString& client);
    void afterRelease(std::vector<std::shared_ptr<ServerObject>> dropped);

    const Library& library_;
    std::unique_ptr<BusConnection> bus_;
    std::map<QString, Entry> objects_;            // by path
    std::map<const ServerObject*, QString> paths_; // object -> path
    std::map<QString, int> classCounters_;
    quint64 serial_ = 0;
    std::set<QString> watched_; // clients whose leaving the bus we are told of
    std::function<void()> noClientRefs_;
};

} // namespace automation
