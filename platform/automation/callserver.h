#pragma once
// Serves one method call of a client: the class factory at "/", and at each
// object the Dispatch interface (by dispatch identifier, by name, by
// position, references, type information) and the object's typed interface.
// Every failure goes back as an automation error: a call whose arguments do
// not fit gets 450 (a wrong count) or 13 (a wrong type), an unknown member
// 438, an unknown interface 430. Arguments are counted before any of them is
// decoded, so a call that cannot be served costs no decoding and takes no
// reference on an object it carries.

#include "platform/automation/busconnection.h"
#include "platform/automation/object.h"
#include "platform/automation/wire.h"

#include <QByteArray>
#include <QString>
#include <dbus/dbus.h>
#include <map>

namespace automation {

class Broker;

class CallServer {
public:
    explicit CallServer(Broker& broker) : broker_(broker) {}

    // Answers the call (or sends nothing when the caller asked for no answer).
    void serve(DBusMessage* call);

private:
    struct Call;

    void serveFactory(Call& c);
    void serveObject(Call& c);
    // A method of the Dispatch interface; false when there is none of that name.
    bool serveDispatch(Call& c, const std::shared_ptr<ServerObject>& object);
    // A member of the typed interface; false when there is none of that name.
    bool serveTyped(Call& c, const std::shared_ptr<ServerObject>& object);
    void invoke(Call& c, ServerObject& object, const Member* target, DBusMessageIter* args);

    // Addresses an answer made by newReply() to the call and sends it.
    void answer(DBusMessage* call, MessagePtr reply);

    // org.automation.<library>.<interface>, made once per interface.
    const QByteArray& typedInterfaceName(const Interface& iface);

    Broker& broker_;
    std::map<const Interface*, QByteArray> typedNames_;
};

} // namespace automation
