/*
 * Builds the D-Bus introspection XML for a path from the library's member tables and the object
 * table. introspect wraps the result in the standard doctype and root node. body chooses the
 * content by the shape of the path: "/" gives the factory interface and one child node per class.
 * A single segment lists that class's instance numbers as child nodes. A deeper path that resolves
 * to a live object gives the dispatch interface, the object's typed interface and its event
 * interface when the class has one; any other path leaves the root node empty.
 */
#include "platform/automation/interfacexml.h"

#include "platform/automation/wire.h"

namespace automation {

namespace {

// The ampersand is replaced first, so the entities added afterwards are not escaped a second time:
// "a<b" becomes "a&lt;b", not "a&amp;lt;b". Apostrophes stay as they are, since every attribute
// written here is in double quotes.
QString xmlEscape(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

// One self-closing arg element. Only the name is escaped; the type signature and the direction go
// in as given.
QString arg(const QString& name, const QString& type, const char* direction)
{
    return QStringLiteral("<arg name=\"%1\" type=\"%2\" direction=\"%3\"/>")
        .arg(xmlEscape(name), type, QLatin1String(direction));
}

// The fixed interfaces (factory, dispatch) come from the wire tables, whose names are C strings.
// Each method element is written on one line together with its args.
QString wireInterface(const QString& name, const std::vector<wire::WireMethod>& methods)
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(name);
    for (const wire::WireMethod& m : methods) {
        xml += QStringLiteral("    <method name=\"%1\">").arg(QLatin1String(m.name));
        for (const wire::WireArg& a : m.in)
            xml += arg(QLatin1String(a.name), QLatin1String(a.type), "in");
        for (const wire::WireArg& a : m.out)
            xml += arg(QLatin1String(a.name), QLatin1String(a.type), "out");
        xml += QStringLiteral("</method>\n");
    }
    return xml + QStringLiteral("  </interface>\n");
}

QString typedInterface(const Library& library, const Interface& iface)
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(wire::typedInterfaceName(library.name, iface.name()));
    for (const Member& m : iface.members()) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(wire::typedMethodName(m));
        // Padded to eight hex digits. The cast to quint32 makes a negative identifier print as its
        // two's complement, e.g. -1 gives 0xffffffff.
        xml += QStringLiteral("      <annotation name=\"org.automation.DispId\" value=\"0x%1\"/>\n")
                   .arg(static_cast<quint32>(m.dispId), 8, 16, QLatin1Char('0'));
        xml += QStringLiteral("      <annotation name=\"org.automation.Position\" value=\"%1\"/>\n").arg(m.position);
        // Every parameter is an in argument, by-reference ones included, in declaration order.
        for (const Param& p : m.params)
            xml += QStringLiteral("      ") + arg(p.name, wire::naturalSignature(p.type), "in") + QLatin1Char('\n');
        // A member whose result is Empty gets no result argument. Otherwise the result is the
        // first out argument.
        if (m.result != code(VarType::Empty))
            xml += QStringLiteral("      ") + arg(QStringLiteral("result"), wire::naturalSignature(m.result), "out")
                + QLatin1Char('\n');
        // Each by-reference parameter appears again as an out argument after the result. For
        // example, a method (a, byRef b) returning a value gives in a, in b, out result, out b.
        for (const Param& p : m.params)
            if (p.byRef)
                xml += QStringLiteral("      ") + arg(p.name, wire::naturalSignature(p.type), "out") + QLatin1Char('\n');
        xml += QStringLiteral("    </method>\n");
    }
    return xml + QStringLiteral("  </interface>\n");
}

QString eventInterface(const Library& library, const EventInterface& events)
{
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(wire::typedInterfaceName(library.name, events.name));
    for (const Event& ev : events.events) {
        // Signal args carry no direction attribute, unlike the method args above.
        xml += QStringLiteral("    <signal name=\"%1\">\n").arg(ev.name);
        for (const Param& p : ev.params)
            xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"/>\n")
                       .arg(xmlEscape(p.name), wire::naturalSignature(p.type));
        xml += QStringLiteral("    </signal>\n");
    }
    return xml + QStringLiteral("  </interface>\n");
}

QString body(const Library& library, const ObjectTable& objects, const QString& path)
{
    QString xml;
    if (path == QLatin1String("/")) {
        xml += wireInterface(wire::FactoryInterface, wire::factoryMethods());
        for (const ClassInfo& c : library.classes)
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(c.name);
        return xml;
    }
    // SkipEmptyParts makes "/Connector" and "/Connector/" both yield a single part.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() == 1) {
        // instancesOf compares the class segment in exact case, so a path in another letter case
        // lists no instances.
        for (const QString& instance : objects.instancesOf(parts.at(0)))
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(instance);
        return xml;
    }
    const std::shared_ptr<ServerObject> object = objects.objectAt(path);
    // A path that was never handed out, or whose object has ended, yields an empty root node.
    if (!object)
        return xml;
    xml += wireInterface(wire::DispatchInterface, wire::dispatchMethods());
    xml += typedInterface(library, object->iface());
    // events is null for a class without an event interface, which then shows no signals.
    if (const EventInterface* events = object->classInfo().events)
        xml += eventInterface(library, *events);
    return xml;
}

} // namespace

QString introspect(const Library& library, const ObjectTable& objects, const QString& path)
{
    return QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                          "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n")
        + body(library, objects, path) + QStringLiteral("</node>\n");
}

} // namespace automation
