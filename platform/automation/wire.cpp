/*
 * Builds the names used on D-Bus: bus names from ProgIDs, typed interface and method names, and
 * the signature of each parameter type. It also holds the fixed method tables of the class factory
 * and Dispatch interfaces, and turns error replies back into runtime::Error exceptions. The tables
 * are function-local statics built on first use and returned by reference, so a pointer from
 * findMethod stays valid for the rest of the process.
 */
#include "platform/automation/wire.h"

#include "platform/runtime/error.h"

#include <QStringList>
#include <cstring>

namespace automation::wire {

namespace {

// Only lower-case ASCII letters, digits and underscore are kept, and busNameForProgId lower-cases
// the text before calling this.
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
    // An empty element, as between two dots, becomes "_", and "2x" becomes "_2x"; an escaped start
    // already begins with "_".
    if (out.isEmpty() || out.front().isDigit())
        out.prepend(QLatin1Char('_'));
    return out;
}

} // namespace

QString busNameForProgId(const QString& progId)
{
    QStringList elements;
    // Each dot-separated part is escaped on its own, e.g. "Gauge-Way.X1" gives
    // org.automation.gauge_2dway.x1.
    for (const QString& part : progId.toLower().split(QLatin1Char('.')))
        elements << nameElement(part);
    return NamePrefix + elements.join(QLatin1Char('.'));
}

QString typedInterfaceName(const QString& library, const QString& interfaceName)
{
    // The library and interface names are used as given, without escaping.
    return NamePrefix + library + QLatin1Char('.') + interfaceName;
}

QString typedMethodName(const Member& member)
{
    switch (member.kind) {
    case PropertyGet: return QStringLiteral("get_") + member.name;
    case PropertyPut: return QStringLiteral("put_") + member.name;
    case PropertyPutRef: return QStringLiteral("putref_") + member.name;
    // Methods and any other kind use the member name alone.
    default: return member.name;
    }
}

QString naturalSignature(uint16_t typeCode)
{
    // Every array has this one signature whatever its element type: the lower bound, then (type
    // code, value) pairs.
    if (typeCode & ArrayFlag)
        return QStringLiteral("(ia(qv))");
    switch (static_cast<VarType>(typeCode)) {
    case VarType::Bool: return QStringLiteral("b");
    case VarType::I2: return QStringLiteral("n");
    case VarType::I4: return QStringLiteral("i");
    case VarType::R4:
    // Single and Double both travel as a D-Bus double.
    case VarType::R8: return QStringLiteral("d");
    case VarType::BStr: return QStringLiteral("s");
    case VarType::Dispatch: return QStringLiteral("(so)");
    // Empty, Null, Variant and any other code travel tagged with their type code.
    default: return QStringLiteral("(qv)");
    }
}

WireMethod::WireMethod(const char* name, std::vector<WireArg> in, std::vector<WireArg> out)
    : name(name)
    , in(std::move(in))
    , out(std::move(out))
{
    // The in signature joins the argument types, e.g. Invoke gives "i" + "q" + "a(qv)" =
    // "iqa(qv)".
    for (const WireArg& a : this->in)
        inSignature += a.type;
}

const std::vector<WireMethod>& factoryMethods()
{
    static const std::vector<WireMethod> methods{{"CreateObject", {{"classId", "s"}}, {{"path", "o"}}}};
    return methods;
}

const std::vector<WireMethod>& dispatchMethods()
{
    static const std::vector<WireMethod> methods{
        {"GetIDsOfNames", {{"name", "s"}}, {{"dispId", "i"}}},
        {"Invoke", {{"dispId", "i"}, {"kinds", "q"}, {"args", "a(qv)"}}, {{"result", "(qv)"}, {"args", "a(qv)"}}},
        {"InvokeByName", {{"name", "s"}, {"kinds", "q"}, {"args", "a(qv)"}}, {{"result", "(qv)"}, {"args", "a(qv)"}}},
        {"CallByPosition",
         {{"iid", "s"}, {"position", "i"}, {"args", "a(qv)"}},
         {{"result", "(qv)"}, {"args", "a(qv)"}}},
        {"AddRef", {}, {}},
        {"Release", {}, {}},
        {"GetTypeInfo",
         {},
         {{"library", "s"}, {"className", "s"}, {"clsid", "s"}, {"iid", "s"}, {"eventIid", "s"}}},
    };
    return methods;
}

const WireMethod* findMethod(const std::vector<WireMethod>& methods, const char* name)
{
    // A null name finds nothing; otherwise the first case-sensitive match is returned.
    if (!name)
        return nullptr;
    for (const WireMethod& m : methods)
        if (std::strcmp(m.name, name) == 0)
            return &m;
    return nullptr;
}

void raiseError(const QString& name, const QString& text)
{
    if (name == ErrorName) {
        // The text is "<number>\n<source>\n<description>": for "9\nsrc\nmsg", first is 1, second
        // is 5, the number is 9, the description "msg" and the source "src".
        const int first = text.indexOf(QLatin1Char('\n'));
        const int second = first < 0 ? -1 : text.indexOf(QLatin1Char('\n'), first + 1);
        bool ok = false;
        const int32_t number = text.left(first).toInt(&ok);
        // A reply of this name without a leading number or a second line break falls through to
        // the general handling below.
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
    // These bus errors mean the server or object cannot be reached and become error 462, quoting
    // the text or, when it is empty, the error name.
    if (gone.contains(name))
        throw runtime::Error(462,
                             QStringLiteral("The remote server machine does not exist or is unavailable (%1)")
                                 .arg(text.isEmpty() ? name : text),
                             QStringLiteral("automation"));
    throw runtime::Error(runtime::err::AutomationError, QStringLiteral("Automation error: %1 %2").arg(name, text),
                         QStringLiteral("automation"));
}

} // namespace automation::wire
