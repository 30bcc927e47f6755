#pragma once
// A small automation library for the tests of the automation layer: the
// creatable Thing (values, by-reference arguments, errors, a child object,
// an event) and its non-creatable Child.

#include "platform/automation/members.h"

namespace autotest {

inline const QString ThingIid = QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000001}");

const automation::Library& library();

} // namespace autotest
