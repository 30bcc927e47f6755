#pragma once
// Objects that can be called late-bound: server objects of this process and
// proxies of objects in other processes share one interface, so code that
// reads an object "by member name" does not care where it lives.

#include "platform/automation/members.h"
#include "platform/automation/variant.h"

#include <QString>
#include <memory>
#include <vector>

namespace automation {

class Dispatch {
public:
    virtual ~Dispatch() = default;

    // Late-bound call by member name in any letter case. By-reference
    // arguments come back changed in args. Errors are runtime::Error.
    virtual Variant invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args) = 0;

    Variant get(const QString& name, std::vector<Variant> args = {});
    void put(const QString& name, const Variant& value, std::vector<Variant> args = {});
    Variant call(const QString& name, std::vector<Variant> args = {});
};

// An object that this process serves. Create it with makeObject() so that
// its terminate() runs when the last reference, a client's or the process's
// own, goes away.
class ServerObject : public Dispatch, public std::enable_shared_from_this<ServerObject> {
public:
    explicit ServerObject(const ClassInfo& cls) : class_(cls) {}

    const ClassInfo& classInfo() const { return class_; }
    const Interface& iface() const { return *class_.iface; }

    // The members. Arguments arrive converted to the parameter types; a
    // by-reference parameter changed here goes back to the caller.
    virtual Variant callMember(const Member& member, std::vector<Variant>& args) = 0;

    Variant invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args) override;
    Variant invokeId(int32_t dispId, uint16_t kinds, std::vector<Variant>& args);
    Variant invokeMember(const Member& member, std::vector<Variant>& args);

    // Raises an event to every client that listens (a signal on the bus;
    // it does not wait for the clients).
    void raiseEvent(const QString& name, const std::vector<Variant>& args = {});

    // The object's path on the bus, given when it first leaves the process.
    QString objectPath() const { return path_; }

protected:
    // Runs once, when the last reference goes, before the object is freed.
    virtual void terminate() {}

private:
    template <class T, class... A> friend std::shared_ptr<T> makeObject(A&&... args);
    friend class ObjectTable;
    static void finalRelease(ServerObject* object);

    const ClassInfo& class_;
    QString path_;
};

template <class T, class... A> std::shared_ptr<T> makeObject(A&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<A>(args)...),
                              [](T* object) { ServerObject::finalRelease(object); });
}

} // namespace automation
