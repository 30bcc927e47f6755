#pragma once
// The values of the wire contract (docs/automation.md, wire.h) read from and
// written to libdbus messages: the tagged value (qv), its array a(qv), the
// natural types of the typed interface and of events, and the error reply.

#include "platform/automation/variant.h"
#include "platform/automation/wire.h"

#include <QString>
#include <dbus/dbus.h>
#include <vector>

namespace automation::dbuscodec {

// An iterator that appends arguments to the message.
DBusMessageIter appender(DBusMessage* message);
// Iterators at each argument of a message, in order.
std::vector<DBusMessageIter> arguments(DBusMessage* message);

// Basic arguments; another type is a type mismatch (13).
int64_t readInteger(DBusMessageIter* it);
QString readString(DBusMessageIter* it);

Variant readValue(DBusMessageIter* it, const wire::ObjectCodec& codec);
std::vector<Variant> readValues(DBusMessageIter* it, const wire::ObjectCodec& codec);
// A value of the typed interface; scalars keep the type they came in, the
// member's own conversion gives them the declared type.
Variant readNatural(DBusMessageIter* it, uint16_t typeCode, const wire::ObjectCodec& codec);

// An event argument in its natural type, told by its signature: (so) an
// object, (ia(qv)) an array, (qv) a value, a basic type as it came.
Variant readEventArgument(DBusMessageIter* it, const wire::ObjectCodec& codec);

void appendString(DBusMessageIter* it, const QString& text);
void appendUInt16(DBusMessageIter* it, uint16_t value);
void appendObjectPath(DBusMessageIter* it, const QString& path);
void appendInt32(DBusMessageIter* it, int32_t value);
void appendValue(DBusMessageIter* it, const Variant& value, const wire::ObjectCodec& codec);
void appendValues(DBusMessageIter* it, const std::vector<Variant>& values, const wire::ObjectCodec& codec);
void appendNatural(DBusMessageIter* it, const Variant& value, uint16_t typeCode, const wire::ObjectCodec& codec);

// org.automation.Error with "<number>\n<source>\n<description>"; the caller
// owns the message.
DBusMessage* errorReply(DBusMessage* call, int32_t number, const QString& source, const QString& description);
// The text of an error reply (its first argument when that is a string).
QString errorText(DBusMessage* reply);
// Raises the error an error reply carries (see wire::raiseError).
[[noreturn]] void raiseFromReply(DBusMessage* reply);

} // namespace automation::dbuscodec
