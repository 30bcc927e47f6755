/*
 * Gives Dispatch its get, put and call shorthands, and takes a ServerObject from a late-bound
 * request to its member code. invoke and invokeId find the member by name or by identifier.
 * invokeMember then checks the argument count, converts the arguments to the parameter types, runs
 * callMember and copies the by-reference values back. finalRelease is the deleter that makeObject
 * installs.
 */
#include "platform/automation/object.h"

#include "platform/automation/broker.h"
#include "platform/runtime/error.h"

namespace automation {

Variant Dispatch::get(const QString& name, std::vector<Variant> args)
{
    return invoke(name, PropertyGet | Method, args);
}

void Dispatch::put(const QString& name, const Variant& value, std::vector<Variant> args)
{
    // The new value goes last, where a put or putref member takes it.
    args.push_back(value);
    invoke(name, value.isObject() ? PropertyPutRef | PropertyPut : PropertyPut | PropertyPutRef, args);
}

Variant Dispatch::call(const QString& name, std::vector<Variant> args)
{
    return invoke(name, Method | PropertyGet, args);
}

Variant ServerObject::invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args)
{
    const Member* member = iface().byName(name, kinds);
    if (!member)
        runtime::raise(runtime::err::NotSupported, classInfo().name);
    return invokeMember(*member, args);
}

Variant ServerObject::invokeId(int32_t dispId, uint16_t kinds, std::vector<Variant>& args)
{
    const Member* member = iface().byDispId(dispId, kinds);
    if (!member)
        runtime::raise(runtime::err::NotSupported, classInfo().name);
    return invokeMember(*member, args);
}

Variant ServerObject::invokeMember(const Member& member, std::vector<Variant>& args)
{
    // The lookup by kind does not check arguments, so a count mismatch raises here, before any
    // conversion.
    if (args.size() != member.params.size())
        runtime::raise(runtime::err::WrongArgumentCount, classInfo().name);
    std::vector<Variant> converted;
    converted.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        converted.push_back(args[i].convertedTo(member.params[i].type));
    Variant result = callMember(member, converted);
    // Only by-reference slots are written back. By-value arguments keep the caller's original
    // values, not the converted ones.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (member.params[i].byRef)
            args[i] = std::move(converted[i]);
    return result;
}

void ServerObject::raiseEvent(const QString& name, const std::vector<Variant>& args)
{
    // An object that never left the process has no path and so no listeners; nothing is emitted
    // for it.
    if (Broker* broker = Broker::instance(); broker && !path_.isEmpty())
        broker->emitEvent(*this, name, args);
}

void ServerObject::finalRelease(ServerObject* object)
{
    // terminate runs while the object is still whole, before the broker forgets it and before the
    // delete.
    object->terminate();
    if (Broker* broker = Broker::instance())
        broker->forget(object);
    delete object;
}

} // namespace automation
