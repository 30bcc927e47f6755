#include "platform/automation/wire.h"

#include "platform/runtime/error.h"

#include <QDBusMetaType>
#include <QMetaType>

namespace automation::wire {

QDBusArgument& operator<<(QDBusArgument& out, const Value& v)
{
    out.beginStructure();
    out << v.type << v.payload;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Value& v)
{
    in.beginStructure();
    in >> v.type >> v.payload;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ObjectRef& r)
{
    out.beginStructure();
    out << r.bus << r.path;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ObjectRef& r)
{
    in.beginStructure();
    in >> r.bus >> r.path;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ArrayValue& a)
{
    out.beginStructure();
    out << a.lowerBound << a.items;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ArrayValue& a)
{
    in.beginStructure();
    in >> a.lowerBound >> a.items;
    in.endStructure();
    return in;
}

namespace {

bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || c == QLatin1Char('_');
}

QString nameElement(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (isNameChar(c))
            out += c;
        else
            out += QStringLiteral("_%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
    }
    if (out.isEmpty() || out.front().isDigit())
        out.prepend(QLatin1Char('_'));
    return out;
}

template <class T> T structArgument(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<T>())
        return v.value<T>();
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<T>(qvariant_cast<QDBusArgument>(v));
    runtime::raise(runtime::err::TypeMismatch, QStringLiteral("automation"));
}

ObjectRef objectRef(const DispatchPtr& object, const ObjectCodec& codec)
{
    if (!object)
        return ObjectRef{QString(), QDBusObjectPath(QStringLiteral("/"))};
    const auto [bus, path] = codec.encode(object);
    return ObjectRef{bus, QDBusObjectPath(path)};
}

DispatchPtr objectFrom(const ObjectRef& ref, const ObjectCodec& codec)
{
    if (ref.bus.isEmpty() || !codec.decode)
        return nullptr; // Nothing
    return codec.decode(ref.bus, ref.path.path());
}

ArrayValue arrayValue(const Variant& value, const ObjectCodec& codec)
{
    const Array& array = value.toArray();
    ArrayValue a;
    a.lowerBound = array.lowerBound;
    for (const Variant& item : array.items)
        a.items << toWire(item, codec);
    return a;
}

Variant arrayFrom(const ArrayValue& a, uint16_t typeCode, const ObjectCodec& codec)
{
    Array array;
    array.elementType = typeCode & ~ArrayFlag;
    array.lowerBound = a.lowerBound;
    for (const Value& item : a.items)
        array.items.push_back(fromWire(item, codec));
    return Variant(std::move(array));
}

// A payload or natural value of a scalar type.
Variant scalarFrom(const QVariant& v, uint16_t type, const ObjectCodec& codec)
{
    if (type & ArrayFlag)
        return arrayFrom(structArgument<ArrayValue>(v), type, codec);
    switch (static_cast<VarType>(type)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Bool: return Variant(v.toBool());
    case VarType::I2: return Variant(static_cast<int16_t>(v.toInt()));
    case VarType::I4: return Variant(static_cast<int32_t>(v.toInt()));
    case VarType::R4: return Variant(static_cast<float>(v.toDouble()));
    case VarType::R8: return Variant(v.toDouble());
    case VarType::BStr: return Variant(v.toString());
    case VarType::Dispatch: return Variant(objectFrom(structArgument<ObjectRef>(v), codec));
    case VarType::Variant: return fromWire(structArgument<Value>(v), codec);
    }
    runtime::raise(runtime::err::TypeMismatch, QStringLiteral("automation"));
}

} // namespace

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<Value>();
        qDBusRegisterMetaType<QList<Value>>();
        qDBusRegisterMetaType<ObjectRef>();
        qDBusRegisterMetaType<ArrayValue>();
        return true;
    }();
    (void)done;
}

Value toWire(const Variant& value, const ObjectCodec& codec)
{
    Value w;
    w.type = value.typeCode();
    if (w.type & ArrayFlag) {
        w.payload = QDBusVariant(QVariant::fromValue(arrayValue(value, codec)));
        return w;
    }
    switch (static_cast<VarType>(w.type)) {
    case VarType::Bool: w.payload = QDBusVariant(QVariant(value.as<bool>())); break;
    case VarType::I2: w.payload = QDBusVariant(QVariant::fromValue<qint16>(value.as<int16_t>())); break;
    case VarType::I4: w.payload = QDBusVariant(QVariant::fromValue<qint32>(value.as<int32_t>())); break;
    case VarType::R4: w.payload = QDBusVariant(QVariant(static_cast<double>(value.as<float>()))); break;
    case VarType::R8: w.payload = QDBusVariant(QVariant(value.as<double>())); break;
    case VarType::BStr: w.payload = QDBusVariant(QVariant(value.as<QString>())); break;
    case VarType::Dispatch: w.payload = QDBusVariant(QVariant::fromValue(objectRef(value.as<DispatchPtr>(), codec))); break;
    default: w.payload = QDBusVariant(QVariant::fromValue<uchar>(0)); // Empty and Null carry no payload
    }
    return w;
}

Variant fromWire(const Value& value, const ObjectCodec& codec)
{
    return scalarFrom(value.payload.variant(), value.type, codec);
}

QList<Value> toWire(const std::vector<Variant>& values, const ObjectCodec& codec)
{
    QList<Value> out;
    out.reserve(static_cast<qsizetype>(values.size()));
    for (const Variant& v : values)
        out << toWire(v, codec);
    return out;
}

std::vector<Variant> fromWire(const QList<Value>& values, const ObjectCodec& codec)
{
    std::vector<Variant> out;
    out.reserve(static_cast<std::size_t>(values.size()));
    for (const Value& v : values)
        out.push_back(fromWire(v, codec));
    return out;
}

Value valueArgument(const QVariant& argument)
{
    return structArgument<Value>(argument);
}

QList<Value> valuesArgument(const QVariant& argument)
{
    return structArgument<QList<Value>>(argument);
}

QString busNameForProgId(const QString& progId)
{
    QStringList elements;
    for (const QString& part : progId.toLower().split(QLatin1Char('.')))
        elements << nameElement(part);
    return NamePrefix + elements.join(QLatin1Char('.'));
}

QString typedInterfaceName(const QString& library, const QString& interfaceName)
{
    return NamePrefix + library + QLatin1Char('.') + interfaceName;
}

QString typedMethodName(const Member& member)
{
    switch (member.kind) {
    case PropertyGet: return QStringLiteral("get_") + member.name;
    case PropertyPut: return QStringLiteral("put_") + member.name;
    case PropertyPutRef: return QStringLiteral("putref_") + member.name;
    default: return member.name;
    }
}

QString naturalSignature(uint16_t typeCode)
{
    if (typeCode & ArrayFlag)
        return QStringLiteral("(ia(qv))");
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool: return QStringLiteral("b");
    case VarType::I2: return QStringLiteral("n");
    case VarType::I4: return QStringLiteral("i");
    case VarType::R4:
    case VarType::R8: return QStringLiteral("d");
    case VarType::BStr: return QStringLiteral("s");
    case VarType::Dispatch: return QStringLiteral("(so)");
    default: return QStringLiteral("(qv)");
    }
}

QVariant toNatural(const Variant& value, uint16_t typeCode, const ObjectCodec& codec)
{
    if (typeCode & ArrayFlag)
        return QVariant::fromValue(arrayValue(value.convertedTo(typeCode), codec));
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool: return QVariant(value.toBool());
    case VarType::I2: return QVariant::fromValue<qint16>(value.toInt16());
    case VarType::I4: return QVariant::fromValue<qint32>(value.toInt32());
    case VarType::R4:
    case VarType::R8: return QVariant(value.toDouble());
    case VarType::BStr: return QVariant(value.toString());
    case VarType::Dispatch: return QVariant::fromValue(objectRef(value.toObject(), codec));
    default: return QVariant::fromValue(toWire(value, codec));
    }
}

Variant fromNatural(const QVariant& value, uint16_t typeCode, const ObjectCodec& codec)
{
    return scalarFrom(value, typeCode, codec);
}

QDBusMessage errorReply(const QDBusMessage& call, int32_t number, const QString& source, const QString& description)
{
    return call.createErrorReply(ErrorName, QStringLiteral("%1\n%2\n%3").arg(number).arg(source, description));
}

void raiseFromReply(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    const QString text = reply.errorMessage();
    if (name == ErrorName) {
        const int first = text.indexOf(QLatin1Char('\n'));
        const int second = first < 0 ? -1 : text.indexOf(QLatin1Char('\n'), first + 1);
        bool ok = false;
        const int32_t number = text.left(first).toInt(&ok);
        if (ok && second > 0)
            throw runtime::Error(number, text.mid(second + 1), text.mid(first + 1, second - first - 1));
    }
    static const QStringList gone{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
        QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildSignaled"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
    };
    if (gone.contains(name))
        throw runtime::Error(462,
                             QStringLiteral("The remote server machine does not exist or is unavailable (%1)")
                                 .arg(text.isEmpty() ? name : text),
                             QStringLiteral("automation"));
    throw runtime::Error(runtime::err::AutomationError, QStringLiteral("Automation error: %1 %2").arg(name, text),
                         QStringLiteral("automation"));
}

} // namespace automation::wire
