#pragma once
// The introspection data of the objects a server serves, generated from the
// member tables: the class factory at "/", the instances below "/<class>",
// and at each object the Dispatch interface, its typed interface (with the
// dispatch identifier and position of each member as annotations) and its
// events. Standard tools (busctl, gdbus introspect) show the real interface.

#include "platform/automation/members.h"
#include "platform/automation/objecttable.h"

#include <QString>

namespace automation {

// The whole document of a path.
QString introspect(const Library& library, const ObjectTable& objects, const QString& path);

} // namespace automation
