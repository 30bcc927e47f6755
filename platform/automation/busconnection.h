#pragma once
// The server's own connection to the bus, with libdbus on the GUI thread:
// its socket and time-outs are watched by Qt's event loop, so a call is read,
// served and answered without a hop to another thread.
//
// libdbus's dispatch must not be re-entered, and a member may run a nested
// event loop (a wait that pumps messages, a call to another process). So the
// calls and signals that arrive are only taken out of libdbus's dispatch and
// queued; the handler gets them afterwards from the event loop, one at a time
// in arrival order. Calls that arrive while a member waits in a nested loop
// are served inside that loop.

#include <QBasicTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;
struct DBusTimeout;
class QSocketNotifier;

namespace automation {

struct MessageUnref {
    void operator()(DBusMessage* message) const;
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

class BusConnection : public QObject {
public:
    using Handler = std::function<void(DBusMessage*)>;

    explicit BusConnection(Handler handler);
    ~BusConnection() override;
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Connects to the bus at the address, or without one to the bus that
    // started this process (DBUS_STARTER_ADDRESS), else to the session bus.
    // The process does not end with the bus by itself: the handler gets
    // org.freedesktop.DBus.Local.Disconnected.
    bool open(const QString& address = QString());
    bool isConnected() const;
    QString uniqueName() const { return uniqueName_; }

    // Sends and writes it out at once.
    void send(MessagePtr message);

    // Sends a call and waits for its answer in a nested event loop that
    // serves whatever else arrives meanwhile (calls of objects this process
    // serves, events). Gives the reply or the error reply; a time-out or a
    // lost bus is libdbus's own error reply. Null only without a connection.
    MessagePtr call(MessagePtr message, int timeoutMilliseconds);

    // Asks the bus for a name without queueing for it; true when we own it.
    bool requestName(const QString& name);
    // Match rules are sent without waiting for the answer; the bus handles
    // them before any later message of ours.
    void addMatch(const QString& rule);
    void removeMatch(const QString& rule);
    bool nameHasOwner(const QString& name);

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    struct Timeout {
        DBusTimeout* timeout;
        qint64 due; // steady clock, milliseconds; -1 while disabled
    };

    friend struct BusCallbacks; // libdbus's callbacks

    static qint64 now();
    // Arms the connection's timer for a time-out due then, unless it is
    // armed for an earlier one already.
    void armTimer(qint64 due);
    void timerEvent(QTimerEvent* event) override;

    void schedulePump();
    // Runs libdbus's handling of a watch or time-out, then pump().
    void handle(const std::function<void()>& io);
    // Dispatches what libdbus has read, then serves the queue.
    void pump();
    void close();

    Handler handler_;
    DBusConnection* connection_ = nullptr;
    QString uniqueName_;
    QHash<DBusWatch*, Watch> watches_;
    std::vector<Timeout> timeouts_;
    QBasicTimer timer_;
    qint64 armedFor_ = 0;
    std::deque<MessagePtr> queue_;
    bool pumpScheduled_ = false;
    bool inLibdbus_ = false; // reading, writing or dispatching: a pump follows
};

} // namespace automation
