// Messages from the bus: any client may send any message that the bus
// accepts. The input is one marshalled message; libdbus checks its framing,
// then every argument goes through each decoder of the automation layer (the
// tagged value, its list, the natural types of the typed interface, event
// arguments, the error reply) and every value decoded through each
// conversion a member's parameter type asks for. Every failure must be an
// automation error.
#include "platform/automation/dbuscodec.h"
#include "platform/automation/object.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"

#include <dbus/dbus.h>

using namespace automation;

namespace {

struct Remote : Dispatch {
    Variant invoke(const QString&, uint16_t, std::vector<Variant>&) override { return {}; }
};

constexpr uint16_t TypeCodes[] = {
    code(VarType::Empty), code(VarType::Null),     code(VarType::I2),      code(VarType::I4),
    code(VarType::R4),    code(VarType::R8),       code(VarType::BStr),    code(VarType::Dispatch),
    code(VarType::Bool),  code(VarType::Variant),  arrayOf(VarType::R8),   arrayOf(VarType::BStr),
    arrayOf(VarType::I4), arrayOf(VarType::Variant),
};

template <typename F> void quietly(F&& f)
{
    try {
        f();
    } catch (const runtime::Error&) {
    }
}

void convertEveryWay(const Variant& value)
{
    for (uint16_t type : TypeCodes)
        quietly([&] { (void)value.convertedTo(type); });
    quietly([&] { (void)value.toString(); });
    quietly([&] { (void)value.toDouble(); });
    if (value.isArray())
        quietly([&] { (void)value.toArray().upperBound(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), int(size), &error);
    if (!message) {
        dbus_error_free(&error);
        return 0;
    }
    const auto remote = std::make_shared<Remote>();
    const wire::ObjectCodec codec{nullptr, [&](const QString&, const QString&) -> DispatchPtr { return remote; }};

    for (DBusMessageIter arg : dbuscodec::arguments(message)) {
        auto decoded = [&](auto&& read) {
            DBusMessageIter it = arg;
            quietly([&] { convertEveryWay(read(&it)); });
        };
        decoded([&](DBusMessageIter* it) { return dbuscodec::readValue(it, codec); });
        decoded([&](DBusMessageIter* it) { return dbuscodec::readEventArgument(it, codec); });
        for (uint16_t type : TypeCodes)
            decoded([&](DBusMessageIter* it) { return dbuscodec::readNatural(it, type, codec); });
        DBusMessageIter it = arg;
        quietly([&] {
            for (const Variant& v : dbuscodec::readValues(&it, codec))
                convertEveryWay(v);
        });
        it = arg;
        quietly([&] { (void)dbuscodec::readInteger(&it); });
        it = arg;
        quietly([&] { (void)dbuscodec::readString(&it); });
    }
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR)
        quietly([&] { dbuscodec::raiseFromReply(message); });
    quietly([&] { wire::raiseError(QString::fromUtf8(dbus_message_get_error_name(message)), dbuscodec::errorText(message)); });
    dbus_message_unref(message);
    return 0;
}
