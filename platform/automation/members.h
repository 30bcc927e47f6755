#pragma once
// Member tables: every automation interface is a table of members (position,
// dispatch identifier, name, kind, parameters with their by-reference flags,
// result). Dispatch, introspection and client calls are driven by the table.

#include "platform/automation/variant.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace automation {

// Invoke kinds; a client may combine Method | PropertyGet, as late-bound
// callers do when they cannot tell a method from a property.
enum Kind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };

struct Param {
    QString name;
    uint16_t type = code(VarType::Variant); // a VarType code, arrays with ArrayFlag
    bool byRef = true;
};

struct Member {
    int position = 0;   // 1-based position in the interface's table of functions
    int32_t dispId = 0;
    QString name;
    Kind kind = Method;
    std::vector<Param> params; // a put or putref takes the new value as its last parameter
    uint16_t result = code(VarType::Empty);
};

class Interface {
public:
    Interface(QString name, QString iid, std::vector<Member> members);

    const QString& name() const { return name_; }
    const QString& iid() const { return iid_; }
    const std::vector<Member>& members() const { return members_; }

    const Member* byPosition(int position) const;
    // The member with this identifier for the requested kinds; a get is
    // preferred over a method when both are asked for.
    const Member* byDispId(int32_t dispId, uint16_t kinds) const;
    const Member* byName(const QString& name, uint16_t kinds) const;
    // Dispatch identifier of a name, in any letter case; -1 when unknown.
    int32_t dispIdOf(const QString& name) const;
    // The member of a method name of the typed interface ("get_Ullage",
    // "StartOnline"), exact case; null when unknown.
    const Member* byTypedName(const char* name) const;

private:
    QString name_;
    QString iid_;
    std::vector<Member> members_;
    QHash<int32_t, std::vector<std::size_t>> byId_;
    QHash<QString, int32_t> idByName_; // lower-case name
    QHash<QByteArray, std::size_t> byTypedName_;
};

struct Event {
    int32_t dispId = 0;
    QString name;
    std::vector<Param> params;
};

struct EventInterface {
    QString name;
    QString iid;
    std::vector<Event> events;
};

class ServerObject;

struct ClassInfo {
    QString name;   // "Connector"
    QString clsid;  // "{DFC78D5D-...}"
    QString progId; // "Gaugeway.Connector"; empty for a class that cannot be created
    bool creatable = true;
    const Interface* iface = nullptr;
    const EventInterface* events = nullptr;
    std::function<std::shared_ptr<ServerObject>()> create;
};

struct Library {
    QString name;   // "Gaugeway"
    QString libid;
    int major = 1;
    int minor = 0;
    std::vector<ClassInfo> classes;

    const ClassInfo* classByName(const QString& name) const;
    // By ProgID (any case) or class identifier (with or without braces).
    const ClassInfo* classById(const QString& progIdOrClsid) const;
};

} // namespace automation
