#pragma once
// The wire contract of the automation layer on D-Bus (docs/automation.md):
// bus names, interface names, value encoding and the error layout.

#include "platform/automation/members.h"
#include "platform/automation/variant.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace automation::wire {

inline const QString FactoryInterface = QStringLiteral("org.automation.ClassFactory");
inline const QString DispatchInterface = QStringLiteral("org.automation.Dispatch");
inline const QString ErrorName = QStringLiteral("org.automation.Error");
inline const QString NamePrefix = QStringLiteral("org.automation.");

// The bus name of a ProgID: "org.automation." and the ProgID in lower case
// (ProgIDs are case-insensitive), characters outside a-z, 0-9 and "_" written
// as "_" and two hex digits, an element that would start with a digit
// prefixed with "_": Gaugeway.Connector -> org.automation.gaugeway.connector,
// clsHX -> org.automation.clshx.
QString busNameForProgId(const QString& progId);

// "org.automation." + library + "." + interface: org.automation.Gaugeway._objOnline
QString typedInterfaceName(const QString& library, const QString& interfaceName);

// D-Bus method name of a member in the typed interface: the name for a
// method, get_, put_ or putref_ and the name for the property kinds.
QString typedMethodName(const Member& member);

// Natural D-Bus signature of a parameter type in the typed interface.
QString naturalSignature(uint16_t typeCode);

// A method of the layer's own interfaces (the class factory and Dispatch):
// its arguments with their D-Bus types. Introspection shows them and calls
// are checked against them.
struct WireArg {
    const char* name;
    const char* type;
};
struct WireMethod {
    WireMethod(const char* name, std::vector<WireArg> in, std::vector<WireArg> out);
    const char* name;
    std::vector<WireArg> in;
    std::vector<WireArg> out;
    // The D-Bus signature of the arguments in.
    QByteArray inSignature;
};
const std::vector<WireMethod>& factoryMethods();
const std::vector<WireMethod>& dispatchMethods();
// The method of that name, or null.
const WireMethod* findMethod(const std::vector<WireMethod>& methods, const char* name);

// How object references are turned into bus references and back.
struct ObjectCodec {
    // Local object or proxy -> (bus name, path); called for every object sent.
    std::function<std::pair<QString, QString>(const DispatchPtr&)> encode;
    // (bus name, path) -> object; called for every reference received.
    std::function<DispatchPtr(const QString& bus, const QString& path)> decode;
};

// The error layout: name org.automation.Error, message
// "<number>\n<source>\n<description>" (dbuscodec::errorReply).
// Raises the runtime::Error that an error reply of this name and text
// carries; other D-Bus errors become 440 (automation error) with the D-Bus
// error text, or 462 when the object's server is gone.
[[noreturn]] void raiseError(const QString& name, const QString& text);

} // namespace automation::wire
