// The bus's own floor for an automation call: a bare libdbus server that
// answers org.automation.Dispatch.Invoke (i q a(qv) -> (qv) a(qv)) with a
// constant Double and no arguments back, reading and answering in the
// plainest loop libdbus offers. It prints its unique name, then serves until
// its bus goes away. Test tooling for automation_call, not a product.
#include <dbus/dbus.h>

#include <cstdio>

namespace {

// (uint16 5, <1.5>), []
DBusMessage* answer(DBusMessage* call)
{
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply)
        return nullptr;
    DBusMessageIter out;
    DBusMessageIter value;
    DBusMessageIter payload;
    DBusMessageIter list;
    const dbus_uint16_t typeCode = 5;
    const double number = 1.5;
    dbus_message_iter_init_append(reply, &out);
    if (!dbus_message_iter_open_container(&out, DBUS_TYPE_STRUCT, nullptr, &value)
        || !dbus_message_iter_append_basic(&value, DBUS_TYPE_UINT16, &typeCode)
        || !dbus_message_iter_open_container(&value, DBUS_TYPE_VARIANT, "d", &payload)
        || !dbus_message_iter_append_basic(&payload, DBUS_TYPE_DOUBLE, &number)
        || !dbus_message_iter_close_container(&value, &payload) || !dbus_message_iter_close_container(&out, &value)
        || !dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "(qv)", &list)
        || !dbus_message_iter_close_container(&out, &list)) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

} // namespace

int main()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no bus: %s\n", error.message);
        dbus_error_free(&error);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    std::printf("%s\n", dbus_bus_get_unique_name(bus));
    std::fflush(stdout);

    bool connected = true;
    while (connected && dbus_connection_read_write(bus, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(message, "org.automation.Dispatch", "Invoke")) {
                if (DBusMessage* reply = answer(message)) {
                    dbus_connection_send(bus, reply, nullptr);
                    dbus_message_unref(reply);
                }
            } else if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
                connected = false;
            }
            dbus_message_unref(message);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
