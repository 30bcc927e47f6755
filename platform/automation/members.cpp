/*
 * Implements the lookups in an interface's member table and in a library's class list. The
 * Interface constructor builds three indexes once over the member vector: identifier to the
 * indexes of all members sharing it (a property's get and put share one), lower-case name to
 * identifier, and typed method name to index. byName resolves through the identifier, so its kind
 * preference is the one that byDispId applies.
 */
#include "platform/automation/members.h"

#include "platform/automation/wire.h"

#include <cstring>

namespace automation {

Interface::Interface(QString name, QString iid, std::vector<Member> members)
    : name_(std::move(name))
    , iid_(std::move(iid))
    , members_(std::move(members))
{
    for (std::size_t i = 0; i < members_.size(); ++i) {
        byId_[members_[i].dispId].push_back(i);
        // QHash::insert overwrites, so when several members share a name, the identifier of the
        // last one is kept.
        idByName_.insert(members_[i].name.toLower(), members_[i].dispId);
        // Typed names are expected to be unique; a duplicate would replace the earlier index.
        byTypedName_.insert(wire::typedMethodName(members_[i]).toUtf8(), i);
    }
}

const Member* Interface::byPosition(int position) const
{
    if (position < 1 || position > static_cast<int>(members_.size()))
        return nullptr;
    const Member& m = members_[static_cast<std::size_t>(position - 1)];
    // The lookup relies on members being stored in position order. Position 3 reads members_[2]
    // and returns null when that member's own position differs; it does not search.
    return m.position == position ? &m : nullptr;
}

const Member* Interface::byDispId(int32_t dispId, uint16_t kinds) const
{
    auto it = byId_.find(dispId);
    if (it == byId_.end())
        return nullptr;
    // A property get wins over a method, a put over a putref, as late binding does.
    for (uint16_t kind : {PropertyGet, Method, PropertyPut, PropertyPutRef}) {
        if (!(kinds & kind))
            continue;
        for (std::size_t index : *it)
            if (members_[index].kind == kind)
                return &members_[index];
    }
    return nullptr;
}

const Member* Interface::byName(const QString& name, uint16_t kinds) const
{
    auto it = idByName_.find(name.toLower());
    return it == idByName_.end() ? nullptr : byDispId(*it, kinds);
}

const Member* Interface::byTypedName(const char* name) const
{
    if (!name)
        return nullptr;
    // fromRawData wraps the caller's bytes without copying; they are used only for this lookup.
    auto it = byTypedName_.find(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
    return it == byTypedName_.end() ? nullptr : &members_[*it];
}

int32_t Interface::dispIdOf(const QString& name) const
{
    return idByName_.value(name.toLower(), -1);
}

const ClassInfo* Library::classByName(const QString& name) const
{
    for (const ClassInfo& c : classes)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const ClassInfo* Library::classById(const QString& id) const
{
    // "abc" becomes "{abc}". The ProgID comparison below uses the trimmed id without the added
    // braces.
    QString clsid = id.trimmed();
    if (!clsid.startsWith(QLatin1Char('{')))
        clsid = QLatin1Char('{') + clsid + QLatin1Char('}');
    for (const ClassInfo& c : classes) {
        if (!c.progId.isEmpty() && c.progId.compare(id.trimmed(), Qt::CaseInsensitive) == 0)
            return &c;
        if (c.clsid.compare(clsid, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

} // namespace automation
