/*
 * Converts automation Variants to and from libdbus message arguments for the wire contract. A
 * tagged value travels as a struct (qv): a 16-bit type code, then a D-Bus variant whose payload
 * signature payloadSignature() picks. Arrays are (ia(qv)), a lower bound then tagged items, and
 * objects are (so), a bus name and path turned to and from DispatchPtr by the caller's
 * ObjectCodec. The natural forms used by typed members and events drop the tag and rely on the
 * member's declared type or the argument's signature. Reads that meet the wrong D-Bus type raise a
 * type mismatch, and any failed libdbus append becomes std::bad_alloc through check().
 */
#include "platform/automation/dbuscodec.h"

#include "platform/runtime/error.h"

#include <limits>
#include <new>

namespace automation::dbuscodec {

namespace {

void check(dbus_bool_t ok)
{
    if (!ok)
        throw std::bad_alloc(); // libdbus fails only when out of memory
}

[[noreturn]] void mismatch()
{
    runtime::raise(runtime::err::TypeMismatch, QStringLiteral("automation"));
}

// The fields of a container argument; another type is a mismatch.
DBusMessageIter enter(DBusMessageIter* it, int type)
{
    if (dbus_message_iter_get_arg_type(it) != type)
        mismatch();
    DBusMessageIter sub;
    dbus_message_iter_recurse(it, &sub);
    return sub;
}

// Keeps a whole number as a 32-bit integer when it fits and as a double otherwise: -5 stays int32,
// while a UINT32 of 3000000000 becomes 3000000000.0.
Variant integer(int64_t value)
{
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(value));
    return Variant(static_cast<double>(value));
}

// A basic value as the variant type nearest to its D-Bus type.
Variant readScalar(DBusMessageIter* it)
{
    DBusBasicValue v{};
    const int type = dbus_message_iter_get_arg_type(it);
    // Nested D-Bus variants are unwrapped at any depth before the basic value is read.
    if (type == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner = enter(it, DBUS_TYPE_VARIANT);
        return readScalar(&inner);
    }
    // A descriptor is basic to D-Bus, but reading it would take a copy that
    // nothing closes; no value of the contract is one.
    if (!dbus_type_is_basic(type) || type == DBUS_TYPE_UNIX_FD)
        mismatch();
    dbus_message_iter_get_basic(it, &v);
    switch (type) {
    case DBUS_TYPE_BOOLEAN: return Variant(v.bool_val != 0);
    // Each type widens to the next variant type that holds its whole range: a byte 255 becomes
    // int16 255 and a UINT16 65535 becomes int32 65535.
    case DBUS_TYPE_BYTE: return Variant(static_cast<int16_t>(v.byt));
    case DBUS_TYPE_INT16: return Variant(static_cast<int16_t>(v.i16));
    case DBUS_TYPE_UINT16: return Variant(static_cast<int32_t>(v.u16));
    case DBUS_TYPE_INT32: return Variant(static_cast<int32_t>(v.i32));
    case DBUS_TYPE_UINT32: return integer(v.u32);
    case DBUS_TYPE_INT64: return integer(v.i64);
    // Only the upper bound is tested because the value is unsigned: 2147483647 stays int32,
    // 2147483648 becomes a double.
    case DBUS_TYPE_UINT64:
        return v.u64 > static_cast<dbus_uint64_t>(std::numeric_limits<int32_t>::max())
            ? Variant(static_cast<double>(v.u64))
            : Variant(static_cast<int32_t>(v.u64));
    case DBUS_TYPE_DOUBLE: return Variant(v.dbl);
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: return Variant(QString::fromUtf8(v.str));
    }
    mismatch();
}

// (so): bus name and path; an empty bus name is Nothing.
Variant readObject(DBusMessageIter* it, const wire::ObjectCodec& codec)
{
    // The path field may be any string-like type, as readString accepts; an empty bus name yields
    // Nothing whatever the path, and so does a codec without decode.
    DBusMessageIter field = enter(it, DBUS_TYPE_STRUCT);
    const QString bus = readString(&field);
    dbus_message_iter_next(&field);
    const QString path = readString(&field);
    if (bus.isEmpty() || !codec.decode)
        return Variant(DispatchPtr());
    return Variant(codec.decode(bus, path));
}

// (ia(qv)): lower bound and elements.
Variant readArray(DBusMessageIter* it, uint16_t typeCode, const wire::ObjectCodec& codec)
{
    DBusMessageIter field = enter(it, DBUS_TYPE_STRUCT);
    Array array;
    // Items are read as tagged values, so each keeps its own tag; elementType only records what
    // the array declares.
    array.elementType = typeCode & ~ArrayFlag;
    // The bound may arrive in any integer D-Bus type; anything outside int32, such as 2147483648,
    // raises subscript out of range instead of being truncated.
    const int64_t lowerBound = readInteger(&field);
    if (lowerBound < std::numeric_limits<int32_t>::min() || lowerBound > std::numeric_limits<int32_t>::max())
        runtime::raise(runtime::err::SubscriptOutOfRange, QStringLiteral("automation"));
    array.lowerBound = static_cast<int32_t>(lowerBound);
    dbus_message_iter_next(&field);
    array.items = readValues(&field, codec);
    return Variant(std::move(array));
}

void appendBasic(DBusMessageIter* it, int type, const void* value)
{
    check(dbus_message_iter_append_basic(it, type, value));
}

void appendObject(DBusMessageIter* it, const DispatchPtr& object, const wire::ObjectCodec& codec)
{
    QString bus;
    // Nothing goes out as an empty bus name with the root path, since an object path cannot be
    // empty; readObject turns the empty name back into Nothing.
    QString path = QStringLiteral("/");
    if (object)
        std::tie(bus, path) = codec.encode(object);
    DBusMessageIter field;
    check(dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &field));
    appendString(&field, bus);
    appendObjectPath(&field, path);
    check(dbus_message_iter_close_container(it, &field));
}

void appendArray(DBusMessageIter* it, const Array& array, const wire::ObjectCodec& codec)
{
    DBusMessageIter field;
    check(dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &field));
    appendInt32(&field, array.lowerBound);
    appendValues(&field, array.items, codec);
    check(dbus_message_iter_close_container(it, &field));
}

// The variant payload's signature must match what appendValue writes: R4 shares "d" because D-Bus
// has no single-precision type, and every code without a case gets a single byte.
const char* payloadSignature(uint16_t typeCode)
{
    if (typeCode & ArrayFlag)
        return "(ia(qv))";
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool: return "b";
    case VarType::I2: return "n";
    case VarType::I4: return "i";
    case VarType::R4:
    case VarType::R8: return "d";
    case VarType::BStr: return "s";
    case VarType::Dispatch: return "(so)";
    default: return "y"; // Empty and Null carry no payload
    }
}

} // namespace

DBusMessageIter appender(DBusMessage* message)
{
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    return it;
}

// An empty message gives an empty vector; each stored copy stays at its argument while the loop
// advances the original.
std::vector<DBusMessageIter> arguments(DBusMessage* message)
{
    std::vector<DBusMessageIter> out;
    DBusMessageIter it;
    if (!dbus_message_iter_init(message, &it))
        return out;
    do
        out.push_back(it);
    while (dbus_message_iter_next(&it));
    return out;
}

// Any integer D-Bus type is widened to int64; booleans, doubles and strings are a mismatch.
int64_t readInteger(DBusMessageIter* it)
{
    DBusBasicValue v{};
    const int type = dbus_message_iter_get_arg_type(it);
    switch (type) {
    case DBUS_TYPE_BYTE: dbus_message_iter_get_basic(it, &v); return v.byt;
    case DBUS_TYPE_INT16: dbus_message_iter_get_basic(it, &v); return v.i16;
    case DBUS_TYPE_UINT16: dbus_message_iter_get_basic(it, &v); return v.u16;
    case DBUS_TYPE_INT32: dbus_message_iter_get_basic(it, &v); return v.i32;
    case DBUS_TYPE_UINT32: dbus_message_iter_get_basic(it, &v); return v.u32;
    case DBUS_TYPE_INT64: dbus_message_iter_get_basic(it, &v); return v.i64;
    case DBUS_TYPE_UINT64: dbus_message_iter_get_basic(it, &v); return static_cast<int64_t>(v.u64);
    }
    mismatch();
}

QString readString(DBusMessageIter* it)
{
    const int type = dbus_message_iter_get_arg_type(it);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH && type != DBUS_TYPE_SIGNATURE)
        mismatch();
    const char* text = nullptr;
    dbus_message_iter_get_basic(it, &text);
    return QString::fromUtf8(text);
}

Variant readValue(DBusMessageIter* it, const wire::ObjectCodec& codec)
{
    DBusMessageIter field = enter(it, DBUS_TYPE_STRUCT);
    // The tag is cut to 16 bits whatever integer type carried it.
    const auto typeCode = static_cast<uint16_t>(readInteger(&field));
    dbus_message_iter_next(&field);
    DBusMessageIter payload = enter(&field, DBUS_TYPE_VARIANT);
    // The array flag wins over the base code, and readArray strips it to get the element type.
    if (typeCode & ArrayFlag)
        return readArray(&payload, typeCode, codec);
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Dispatch: return readObject(&payload, codec);
    // A Variant tag wraps another (qv), read recursively.
    case VarType::Variant: return readValue(&payload, codec);
    // The payload is read in its wire type and converted to the tag's type: an R4 was sent as a
    // double, and convertedTo brings it back to R4.
    case VarType::Bool:
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::BStr: return readScalar(&payload).convertedTo(typeCode);
    }
    mismatch();
}

std::vector<Variant> readValues(DBusMessageIter* it, const wire::ObjectCodec& codec)
{
    DBusMessageIter items = enter(it, DBUS_TYPE_ARRAY);
    std::vector<Variant> out;
    // Reads items until the array runs out; an empty a(qv) gives an empty vector.
    while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
        out.push_back(readValue(&items, codec));
        dbus_message_iter_next(&items);
    }
    return out;
}

Variant readNatural(DBusMessageIter* it, uint16_t typeCode, const wire::ObjectCodec& codec)
{
    if (typeCode & ArrayFlag)
        return readArray(it, typeCode, codec);
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool:
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::BStr: return readScalar(it);
    case VarType::Dispatch: return readObject(it, codec);
    // Covers Variant, Empty, Null and any other code, which appendNatural sends as a tagged (qv).
    default: return readValue(it, codec); // a Variant travels as (qv)
    }
}

Variant readEventArgument(DBusMessageIter* it, const wire::ObjectCodec& codec)
{
    char* signature = dbus_message_iter_get_signature(it);
    const QLatin1String sig(signature ? signature : "");
    // Any signature not listed is read through the R8 case, which lands in readScalar and keeps
    // the basic type unchanged, so an int32 argument stays int32.
    const uint16_t type = sig == QLatin1String("(so)") ? code(VarType::Dispatch)
        : sig == QLatin1String("(ia(qv))")             ? arrayOf(VarType::Variant)
        : sig == QLatin1String("(qv)")                 ? code(VarType::Variant)
                                                       : code(VarType::R8); // any basic type, kept as it came
    Variant value;
    // The signature is allocated by libdbus and viewed by sig, so it is freed with dbus_free on
    // both the throwing and the normal path.
    try {
        value = readNatural(it, type, codec);
    } catch (...) {
        dbus_free(signature);
        throw;
    }
    dbus_free(signature);
    return value;
}

void appendUInt16(DBusMessageIter* it, uint16_t value)
{
    const dbus_uint16_t v = value;
    appendBasic(it, DBUS_TYPE_UINT16, &v);
}

void appendString(DBusMessageIter* it, const QString& text)
{
    // The UTF-8 buffer must live until the append returns; libdbus takes the address of the char
    // pointer and copies the text into the message.
    const QByteArray utf8 = text.toUtf8();
    const char* data = utf8.constData();
    appendBasic(it, DBUS_TYPE_STRING, &data);
}

void appendObjectPath(DBusMessageIter* it, const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    const char* data = utf8.constData();
    appendBasic(it, DBUS_TYPE_OBJECT_PATH, &data);
}

void appendInt32(DBusMessageIter* it, int32_t value)
{
    const dbus_int32_t v = value;
    appendBasic(it, DBUS_TYPE_INT32, &v);
}

void appendValue(DBusMessageIter* it, const Variant& value, const wire::ObjectCodec& codec)
{
    // The tag comes from the value's own type, so the payload is written with as<> and needs no
    // conversion.
    const dbus_uint16_t typeCode = value.typeCode();
    DBusMessageIter field;
    check(dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &field));
    appendBasic(&field, DBUS_TYPE_UINT16, &typeCode);
    DBusMessageIter payload;
    check(dbus_message_iter_open_container(&field, DBUS_TYPE_VARIANT, payloadSignature(typeCode), &payload));
    if (typeCode & ArrayFlag) {
        appendArray(&payload, value.toArray(), codec);
    } else {
        switch (static_cast<VarType>(typeCode)) {
        case VarType::Bool: {
            const dbus_bool_t b = value.as<bool>();
            appendBasic(&payload, DBUS_TYPE_BOOLEAN, &b);
            break;
        }
        case VarType::I2: {
            const dbus_int16_t i = value.as<int16_t>();
            appendBasic(&payload, DBUS_TYPE_INT16, &i);
            break;
        }
        case VarType::I4: appendInt32(&payload, value.as<int32_t>()); break;
        case VarType::R4: {
            // An R4 is widened to double on the wire; readValue narrows it back by the tag.
            const double d = value.as<float>();
            appendBasic(&payload, DBUS_TYPE_DOUBLE, &d);
            break;
        }
        case VarType::R8: {
            const double d = value.as<double>();
            appendBasic(&payload, DBUS_TYPE_DOUBLE, &d);
            break;
        }
        case VarType::BStr: appendString(&payload, value.as<QString>()); break;
        case VarType::Dispatch: appendObject(&payload, value.as<DispatchPtr>(), codec); break;
        default: {
            // Empty, Null and any code without a case carry one zero byte, matching the "y" that
            // payloadSignature gives them.
            const unsigned char none = 0;
            appendBasic(&payload, DBUS_TYPE_BYTE, &none);
        }
        }
    }
    check(dbus_message_iter_close_container(&field, &payload));
    check(dbus_message_iter_close_container(it, &field));
}

void appendValues(DBusMessageIter* it, const std::vector<Variant>& values, const wire::ObjectCodec& codec)
{
    DBusMessageIter items;
    // The element signature is given explicitly so that an empty array is still typed a(qv).
    check(dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(qv)", &items));
    for (const Variant& v : values)
        appendValue(&items, v, codec);
    check(dbus_message_iter_close_container(it, &items));
}

void appendNatural(DBusMessageIter* it, const Variant& value, uint16_t typeCode, const wire::ObjectCodec& codec)
{
    // Unlike appendValue, the value is converted to the member's declared type, so an I4 member
    // given a double 2.0 sends int32 2; an array is first converted to the declared array type.
    if (typeCode & ArrayFlag) {
        appendArray(it, value.convertedTo(typeCode).toArray(), codec);
        return;
    }
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool: {
        const dbus_bool_t b = value.toBool();
        appendBasic(it, DBUS_TYPE_BOOLEAN, &b);
        return;
    }
    case VarType::I2: {
        const dbus_int16_t i = value.toInt16();
        appendBasic(it, DBUS_TYPE_INT16, &i);
        return;
    }
    case VarType::I4: appendInt32(it, value.toInt32()); return;
    case VarType::R4:
    case VarType::R8: {
        const double d = value.toDouble();
        appendBasic(it, DBUS_TYPE_DOUBLE, &d);
        return;
    }
    case VarType::BStr: appendString(it, value.toString()); return;
    case VarType::Dispatch: appendObject(it, value.toObject(), codec); return;
    // Variant, Empty, Null and other codes go as a tagged (qv), which readNatural's default reads
    // back.
    default: appendValue(it, value, codec);
    }
}

DBusMessage* errorReply(DBusMessage* call, int32_t number, const QString& source, const QString& description)
{
    // Number 13 from source automation with description X gives the text "13\nautomation\nX",
    // which errorText returns whole on the receiving side.
    const QByteArray text = QStringLiteral("%1\n%2\n%3").arg(number).arg(source, description).toUtf8();
    DBusMessage* reply = dbus_message_new_error(call, wire::ErrorName.toUtf8().constData(), text.constData());
    // A null message is reported as std::bad_alloc, like the failed appends above.
    if (!reply)
        throw std::bad_alloc();
    return reply;
}

QString errorText(DBusMessage* reply)
{
    DBusMessageIter it;
    // A reply with no arguments, or with a first argument that is not a string, gives an empty
    // text rather than a mismatch.
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
        return QString();
    return readString(&it);
}

void raiseFromReply(DBusMessage* reply)
{
    // The error name and text go to wire::raiseError, which does not return.
    wire::raiseError(QString::fromUtf8(dbus_message_get_error_name(reply)), errorText(reply));
}

} // namespace automation::dbuscodec
