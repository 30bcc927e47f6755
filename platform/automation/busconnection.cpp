#include "platform/automation/busconnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <dbus/dbus.h>

namespace automation {

void MessageUnref::operator()(DBusMessage* message) const
{
    dbus_message_unref(message);
}

struct BusCallbacks {
    static BusConnection* self(void* data) { return static_cast<BusConnection*>(data); }

    // Runs inside libdbus's dispatch: only takes the message.
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data)
    {
        const int type = dbus_message_get_type(message);
        if (type != DBUS_MESSAGE_TYPE_METHOD_CALL && type != DBUS_MESSAGE_TYPE_SIGNAL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        self(data)->queue_.emplace_back(dbus_message_ref(message));
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    static dbus_bool_t addWatch(DBusWatch* watch, void* data)
    {
        BusConnection* bus = self(data);
        const int fd = dbus_watch_get_unix_fd(watch);
        const unsigned int flags = dbus_watch_get_flags(watch);
        auto notifier = [&](QSocketNotifier::Type type, unsigned int condition) {
            auto* n = new QSocketNotifier(fd, type, bus);
            QObject::connect(n, &QSocketNotifier::activated, bus, [bus, watch, condition] {
                bus->handle([&] { dbus_watch_handle(watch, condition); }); // may remove the watch
            });
            return n;
        };
        BusConnection::Watch w;
        if (flags & DBUS_WATCH_READABLE)
            w.read = notifier(QSocketNotifier::Read, DBUS_WATCH_READABLE);
        if (flags & DBUS_WATCH_WRITABLE)
            w.write = notifier(QSocketNotifier::Write, DBUS_WATCH_WRITABLE);
        bus->watches_.insert(watch, w);
        toggleWatch(watch, data);
        return TRUE;
    }

    static void removeWatch(DBusWatch* watch, void* data)
    {
        const BusConnection::Watch w = self(data)->watches_.take(watch);
        for (QSocketNotifier* n : {w.read, w.write}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater(); // it may be the one whose activation is running
            }
        }
    }

    static void toggleWatch(DBusWatch* watch, void* data)
    {
        const BusConnection::Watch w = self(data)->watches_.value(watch);
        const bool enabled = dbus_watch_get_enabled(watch);
        for (QSocketNotifier* n : {w.read, w.write})
            if (n)
                n->setEnabled(enabled);
    }

    // libdbus arms a time-out for every call that waits for an answer and
    // takes it back when the answer comes: they share one timer of the
    // connection, armed only when a time-out falls due before the armed one.
    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data)
    {
        self(data)->timeouts_.push_back({timeout, -1});
        toggleTimeout(timeout, data);
        return TRUE;
    }

    static void removeTimeout(DBusTimeout* timeout, void* data)
    {
        // Left armed: a timer that finds nothing due re-arms itself.
        std::erase_if(self(data)->timeouts_, [timeout](const auto& t) { return t.timeout == timeout; });
    }

    static void toggleTimeout(DBusTimeout* timeout, void* data)
    {
        BusConnection* bus = self(data);
        for (auto& t : bus->timeouts_) {
            if (t.timeout != timeout)
                continue;
            t.due = dbus_timeout_get_enabled(timeout) ? BusConnection::now() + dbus_timeout_get_interval(timeout) : -1;
            if (t.due >= 0)
                bus->armTimer(t.due);
            return;
        }
    }

    // Within handle() a pump follows anyway; elsewhere (a blocking call of
    // a handler read messages meanwhile) one is scheduled.
    static void wakeUp(void* data)
    {
        if (!self(data)->inLibdbus_)
            self(data)->schedulePump();
    }

    static void dispatchStatus(DBusConnection*, DBusDispatchStatus status, void* data)
    {
        if (status == DBUS_DISPATCH_DATA_REMAINS && !self(data)->inLibdbus_)
            self(data)->schedulePump();
    }
};

BusConnection::BusConnection(Handler handler)
    : handler_(std::move(handler))
{
}

BusConnection::~BusConnection()
{
    close();
}

bool BusConnection::open(const QString& address)
{
    DBusError error;
    dbus_error_init(&error);
    const QByteArray target = address.isEmpty() ? qgetenv("DBUS_STARTER_ADDRESS") : address.toUtf8();
    if (!target.isEmpty()) {
        connection_ = dbus_connection_open_private(target.constData(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
            connection_ = nullptr;
        }
    } else {
        connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    }
    dbus_error_free(&error);
    if (!connection_)
        return false;
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    uniqueName_ = QString::fromUtf8(dbus_bus_get_unique_name(connection_));
    if (!dbus_connection_add_filter(connection_, BusCallbacks::filter, this, nullptr)
        || !dbus_connection_set_watch_functions(connection_, BusCallbacks::addWatch, BusCallbacks::removeWatch,
                                                BusCallbacks::toggleWatch, this, nullptr)
        || !dbus_connection_set_timeout_functions(connection_, BusCallbacks::addTimeout,
                                                  BusCallbacks::removeTimeout, BusCallbacks::toggleTimeout, this,
                                                  nullptr)) {
        close();
        return false;
    }
    dbus_connection_set_wakeup_main_function(connection_, BusCallbacks::wakeUp, this, nullptr);
    dbus_connection_set_dispatch_status_function(connection_, BusCallbacks::dispatchStatus, this, nullptr);
    schedulePump(); // whatever arrived while registering
    return true;
}

void BusConnection::close()
{
    if (!connection_)
        return;
    dbus_connection_remove_filter(connection_, BusCallbacks::filter, this);
    dbus_connection_set_dispatch_status_function(connection_, nullptr, nullptr, nullptr);
    dbus_connection_set_wakeup_main_function(connection_, nullptr, nullptr, nullptr);
    dbus_connection_set_watch_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
    queue_.clear();
    timeouts_.clear();
    timer_.stop();
}

bool BusConnection::isConnected() const
{
    return connection_ && dbus_connection_get_is_connected(connection_);
}

void BusConnection::send(MessagePtr message)
{
    if (!connection_ || !message)
        return;
    dbus_connection_send(connection_, message.get(), nullptr);
    dbus_connection_flush(connection_);
}

MessagePtr BusConnection::call(MessagePtr message, int timeoutMilliseconds)
{
    DBusPendingCall* pending = nullptr;
    if (!connection_ || !message
        || !dbus_connection_send_with_reply(connection_, message.get(), &pending, timeoutMilliseconds) || !pending)
        return nullptr;
    dbus_connection_flush(connection_);

    // The answer is taken out of libdbus in pump(), which runs from the
    // event loop; its notification ends the wait. The wait is a plain loop
    // of event processing, as the other message-pumping waits are: nothing
    // has to wake the loop to end it, and no turn of it is spent on a pump
    // that finds nothing.
    bool done = false;
    dbus_pending_call_set_notify(
        pending, [](DBusPendingCall*, void* data) { *static_cast<bool*>(data) = true; }, &done, nullptr);
    if (!dbus_pending_call_get_completed(pending)) {
        // Read while sending (or by an earlier blocking call): no socket
        // notice will come for it.
        if (dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS)
            schedulePump();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    dbus_pending_call_set_notify(pending, nullptr, nullptr, nullptr);
    MessagePtr reply(dbus_pending_call_steal_reply(pending));
    dbus_pending_call_unref(pending);
    return reply;
}

bool BusConnection::requestName(const QString& name)
{
    if (!connection_)
        return false;
    DBusError error;
    dbus_error_init(&error);
    const int result = dbus_bus_request_name(connection_, name.toUtf8().constData(), DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                             &error);
    dbus_error_free(&error);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
}

void BusConnection::addMatch(const QString& rule)
{
    if (connection_)
        dbus_bus_add_match(connection_, rule.toUtf8().constData(), nullptr);
}

void BusConnection::removeMatch(const QString& rule)
{
    if (connection_)
        dbus_bus_remove_match(connection_, rule.toUtf8().constData(), nullptr);
}

bool BusConnection::nameHasOwner(const QString& name)
{
    if (!connection_)
        return false;
    DBusError error;
    dbus_error_init(&error);
    const bool owned = dbus_bus_name_has_owner(connection_, name.toUtf8().constData(), &error);
    dbus_error_free(&error);
    return owned;
}

qint64 BusConnection::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BusConnection::armTimer(qint64 due)
{
    if (timer_.isActive() && armedFor_ <= due)
        return;
    armedFor_ = due;
    timer_.start(static_cast<int>(std::max<qint64>(due - now(), 0)), Qt::PreciseTimer, this);
}

void BusConnection::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // libdbus's time-outs repeat until taken back. The timer is armed for
    // the next one before any is handled: handling one may serve calls
    // whose waits need the others.
    timer_.stop();
    const qint64 at = now();
    std::vector<DBusTimeout*> due;
    for (Timeout& t : timeouts_) {
        if (t.due >= 0 && t.due <= at) {
            due.push_back(t.timeout);
            t.due = at + dbus_timeout_get_interval(t.timeout);
        }
    }
    for (const Timeout& t : timeouts_)
        if (t.due >= 0)
            armTimer(t.due);
    for (DBusTimeout* timeout : due) {
        // Each is looked up again: handling one may take back others.
        const bool pending = std::any_of(timeouts_.begin(), timeouts_.end(), [timeout](const Timeout& t) {
            return t.timeout == timeout && t.due >= 0;
        });
        if (pending && connection_)
            handle([&] { dbus_timeout_handle(timeout); });
    }
}

void BusConnection::schedulePump()
{
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pumpScheduled_ = false;
            pump();
        },
        Qt::QueuedConnection);
}

void BusConnection::handle(const std::function<void()>& io)
{
    inLibdbus_ = true;
    io();
    inLibdbus_ = false;
    pump();
}

void BusConnection::pump()
{
    if (!connection_)
        return;
    // The filter only queues, so nothing here runs a member inside libdbus.
    inLibdbus_ = true;
    while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    inLibdbus_ = false;
    // A handler that runs a nested event loop serves the rest of the queue
    // from there (through this function again, scheduled here or called
    // when more arrives); the loop below then finds the queue shorter.
    while (!queue_.empty()) {
        MessagePtr message = std::move(queue_.front());
        queue_.pop_front();
        if (!queue_.empty())
            schedulePump();
        handler_(message.get());
        if (!connection_)
            return;
    }
}

} // namespace automation
