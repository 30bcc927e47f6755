#pragma once
// The objects that a server process has handed out: one path per object,
// given when it first leaves the process, and the references that each
// client connection holds on it. An object that a client holds is kept
// alive by the table; when the last client reference goes, so does the
// table's hold.

#include "platform/automation/object.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace automation {

class ObjectTable {
public:
    // The path of an object of this process; given on first use.
    QString pathOf(const std::shared_ptr<ServerObject>& object);
    std::shared_ptr<ServerObject> objectAt(const QString& path) const;
    // The instance numbers of a class that have a path ("1", "2", ...).
    QStringList instancesOf(const QString& className) const;

    // Counts a reference that a client connection holds. True when it is
    // the client's first reference in the table.
    bool addClientRef(const std::shared_ptr<ServerObject>& object, const QString& client);
    int clientRefCount() const { return total_; }
    // The objects whose last client reference went: the caller lets go of
    // them (which may end them) after the table is consistent again.
    // A client can only let go of its own references; others are ignored.
    std::vector<std::shared_ptr<ServerObject>> release(const QString& path, const QString& client);
    // Every reference of a client that left the bus, objects it got last first.
    std::vector<std::shared_ptr<ServerObject>> releaseAll(const QString& client);

    // Forgets an object that ended.
    void forget(const ServerObject* object);

private:
    struct Entry {
        std::weak_ptr<ServerObject> weak;
        std::shared_ptr<ServerObject> strong; // held while any client holds a reference
        std::map<QString, int> clientRefs;
        quint64 serial = 0;
    };

    std::map<QString, Entry> objects_;            // by path
    std::map<const ServerObject*, QString> paths_; // object -> path
    std::map<QString, int> classCounters_;
    std::map<QString, int> clients_; // references per client
    quint64 serial_ = 0;
    int total_ = 0;
};

} // namespace automation
