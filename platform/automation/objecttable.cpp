/*
 * Tracks the objects handed out, keyed by path. Each entry has a weak pointer for lookups and a
 * strong one while any client counts a reference. pathOf assigns the path on first hand-out.
 * addClientRef, release and releaseAll keep per-object, per-client and total counts in step, and
 * forget drops the entry of an object that ended. The release functions hand back the strong
 * pointers instead of dropping them, so an object ends only after the table's counts are
 * consistent.
 */
#include "platform/automation/objecttable.h"

#include <algorithm>

namespace automation {

QString ObjectTable::pathOf(const std::shared_ptr<ServerObject>& object)
{
    if (object->path_.isEmpty()) {
        const QString className = object->classInfo().name;
        // Counters per class name start at 1 and are never decremented. The first Connector gets
        // /Connector/1 and the next /Connector/2, even after the first has ended.
        object->path_ = QStringLiteral("/%1/%2").arg(className).arg(++classCounters_[className]);
        Entry& e = objects_[object->path_];
        e.weak = object;
        // The serial orders hand-outs across all classes; releaseAll uses it to order what it
        // drops.
        e.serial = ++serial_;
        paths_[object.get()] = object->path_;
    }
    return object->path_;
}

std::shared_ptr<ServerObject> ObjectTable::objectAt(const QString& path) const
{
    auto it = objects_.find(path);
    // An entry whose object ended but was not yet forgotten gives null through its expired weak
    // pointer.
    return it == objects_.end() ? nullptr : it->second.weak.lock();
}

QStringList ObjectTable::instancesOf(const QString& className) const
{
    QStringList out;
    for (const auto& [path, e] : objects_)
        if (path.section(QLatin1Char('/'), 1, 1) == className)
            out << path.section(QLatin1Char('/'), 2, 2);
    return out;
}

bool ObjectTable::addClientRef(const std::shared_ptr<ServerObject>& object, const QString& client)
{
    // pathOf registers the object if needed. Assigning strong again on a later reference stores
    // the same object.
    Entry& e = objects_[pathOf(object)];
    e.strong = object;
    ++e.clientRefs[client];
    ++total_;
    // True only for the client's first reference across all objects, counted in clients_.
    return ++clients_[client] == 1;
}

std::vector<std::shared_ptr<ServerObject>> ObjectTable::release(const QString& path, const QString& client)
{
    std::vector<std::shared_ptr<ServerObject>> dropped;
    auto it = objects_.find(path);
    if (it == objects_.end())
        return dropped;
    Entry& e = it->second;
    auto ref = e.clientRefs.find(client);
    // A release by a client that holds no reference on this object changes nothing.
    if (ref == e.clientRefs.end())
        return dropped;
    --total_;
    if (--clients_[client] == 0)
        clients_.erase(client);
    if (--ref->second == 0)
        e.clientRefs.erase(ref);
    // The strong pointer moves out, leaving only the weak one in the entry. The object ends when
    // the caller drops the returned pointer, if nothing else holds it.
    if (e.clientRefs.empty())
        dropped.push_back(std::move(e.strong));
    return dropped;
}

std::vector<std::shared_ptr<ServerObject>> ObjectTable::releaseAll(const QString& client)
{
    // Objects the client got last go first, so a client's data object goes
    // before the object it got it from, as an orderly client would do.
    std::vector<std::pair<quint64, std::shared_ptr<ServerObject>>> dropped;
    for (auto& [path, e] : objects_) {
        auto ref = e.clientRefs.find(client);
        if (ref == e.clientRefs.end())
            continue;
        // All of this client's references on the object are removed at once, e.g. a count of 3
        // lowers total_ by 3.
        total_ -= ref->second;
        e.clientRefs.erase(ref);
        if (e.clientRefs.empty() && e.strong)
            dropped.emplace_back(e.serial, std::move(e.strong));
    }
    clients_.erase(client);
    // Descending serial: an object handed out with serial 7 comes before one with serial 3.
    std::sort(dropped.begin(), dropped.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::shared_ptr<ServerObject>> objects;
    for (auto& d : dropped)
        objects.push_back(std::move(d.second));
    return objects;
}

void ObjectTable::forget(const ServerObject* object)
{
    auto it = paths_.find(object);
    if (it == paths_.end())
        return;
    // The entry is found by path through the reverse map, then both maps drop it.
    objects_.erase(it->second);
    paths_.erase(it);
}

} // namespace automation
