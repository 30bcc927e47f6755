#pragma once
// The client side: an object of another process reached by ProgID through
// the bus. Calls by name (any case), by dispatch identifier and kind, and by
// position (checked against the interface identifier); events; the reference
// is released when the proxy goes.

#include "platform/automation/clientbus.h"
#include "platform/automation/object.h"

#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace automation {

class Proxy : public Dispatch, public std::enable_shared_from_this<Proxy> {
public:
    // Creates an object of the class registered under the ProgID; the bus
    // starts its server when none runs. Errors: 429 when the class cannot
    // be created or no server answers.
    static std::shared_ptr<Proxy> create(const QString& progId);
    static std::shared_ptr<Proxy> create(const QString& progId, const std::shared_ptr<ClientBus>& bus);
    // Creates an object of the class with this identifier (a ProgID or a
    // class identifier "{...}") at a bus name, as an early-bound client does
    // that knows its class by identifier only; same errors.
    static std::shared_ptr<Proxy> createAt(const QString& busName, const QString& classId,
                                           const std::shared_ptr<ClientBus>& bus);

    // A proxy of an object reference received from another process.
    // ownsReference: the reference was counted for us already; otherwise
    // the proxy takes one (AddRef) without waiting for the answer, so no
    // object that never answers can hold up the caller. countedOn: the
    // connection over which the reference is taken and let go (a server's
    // serving connection, see Broker::connection), else the proxy's own.
    Proxy(std::shared_ptr<ClientBus> bus, QString service, QString path, bool ownsReference,
          std::weak_ptr<BusConnection> countedOn = {});
    ~Proxy() override;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    Variant invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args) override;
    Variant invokeId(int32_t dispId, uint16_t kinds, std::vector<Variant>& args);
    Variant callByPosition(const QString& iid, int position, std::vector<Variant>& args);
    int32_t dispIdOf(const QString& name);

    // Calls the handler for every event of this name that the object raises.
    // Events arrive through the event loop, after the raising call returned.
    void onEvent(const QString& eventName, std::function<void(const std::vector<Variant>&)> handler);

    // Lets go of the reference now (the proxy is then unusable).
    void release();

    const QString& service() const { return service_; }
    const QString& path() const { return path_; }
    const std::shared_ptr<ClientBus>& bus() const { return bus_; }

    // Time-out of a call in milliseconds (default two minutes).
    void setTimeout(int milliseconds) { timeout_ = milliseconds; }

private:
    // A call of the dispatch interface that runs a member: the method and
    // its two head arguments (Invoke: dispId, kinds; InvokeByName: name,
    // kinds; CallByPosition: iid, position), the argument list follows.
    struct Head {
        const char* method;
        QString text;
        int32_t number;
        uint16_t kinds;
        bool operator<(const Head& other) const;
    };

    // A call of the dispatch interface without arguments.
    MessagePtr newCall(const char* method) const;
    // A call with its head, and with the empty argument list when there are
    // no arguments: a copy of one made on the first call of that head.
    MessagePtr headed(const Head& head, bool noArguments);
    // AddRef and Release: sent without waiting, over the counting connection.
    void sendCount(const char* method);
    Variant send(const Head& head, std::vector<Variant>& args);

    std::shared_ptr<ClientBus> bus_;
    QString service_;
    QString path_;
    std::weak_ptr<BusConnection> countedOn_;
    bool ownCounting_;
    bool owned_;
    int timeout_ = 120000;
    QHash<QString, int32_t> idCache_;
    // libdbus rewrites a message's signature for every argument appended
    // at its top, which costs more than all the rest of a call: the calls
    // that a client repeats are made once and copied. Bounded: a client that
    // calls ever new heads starts afresh now and then.
    std::map<std::pair<Head, bool>, MessagePtr> heads_;
    std::vector<int> subscriptions_;
};

} // namespace automation
