#include "platform/automation/proxy.h"

#include "platform/automation/broker.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QMetaType>

namespace automation {

namespace {

// Receives the event signals of one subscription.
class EventReceiver : public QObject {
    Q_OBJECT
public:
    EventReceiver(std::function<void(const QDBusMessage&)> handler)
        : handler_(std::move(handler))
    {
    }
public slots:
    void deliver(const QDBusMessage& message) { handler_(message); }

private:
    std::function<void(const QDBusMessage&)> handler_;
};

QDBusMessage callAndWait(const QDBusConnection& connection, const QDBusMessage& call, int timeout)
{
    // Serve incoming calls and events while waiting, as a single-threaded
    // automation client does: an object that this process serves can be
    // called back by the server during the call. This is QDBus::BlockWithGui
    // done with a watcher: Qt 6.4's own can miss a reply that arrives before
    // it starts to wait, and then waits for ever.
    QDBusPendingCall pending = connection.asyncCall(call, timeout);
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!pending.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    return pending.reply();
}

} // namespace

std::shared_ptr<Proxy> Proxy::create(const QString& progId)
{
    return create(progId, QDBusConnection::sessionBus());
}

std::shared_ptr<Proxy> Proxy::create(const QString& progId, const QDBusConnection& connection)
{
    wire::registerTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(wire::busNameForProgId(progId), QStringLiteral("/"),
                                                       wire::FactoryInterface, QStringLiteral("CreateObject"));
    call << progId;
    const QDBusMessage reply = callAndWait(connection, call, 120000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == wire::ErrorName)
            wire::raiseFromReply(reply);
        throw runtime::Error(runtime::err::CantCreateObject,
                             QStringLiteral("ActiveX component can't create object (%1: %2)")
                                 .arg(progId, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()),
                             progId);
    }
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    return std::make_shared<Proxy>(connection, reply.service(), path, true);
}

Proxy::Proxy(QDBusConnection connection, QString service, QString path, bool ownsReference)
    : connection_(std::move(connection))
    , service_(std::move(service))
    , path_(std::move(path))
    , owned_(true)
{
    wire::registerTypes();
    if (!ownsReference) {
        QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, wire::DispatchInterface,
                                                           QStringLiteral("AddRef"));
        const QDBusMessage reply = callAndWait(connection_, call, timeout_);
        if (reply.type() != QDBusMessage::ReplyMessage)
            wire::raiseFromReply(reply);
    }
}

Proxy::~Proxy()
{
    release();
}

void Proxy::release()
{
    if (!owned_)
        return;
    owned_ = false;
    receivers_.clear();
    // The server may end at this release; nobody waits for the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, wire::DispatchInterface,
                                                       QStringLiteral("Release"));
    call.setAutoStartService(false);
    connection_.send(call);
}

Variant Proxy::send(const QString& method, const QList<QVariant>& head, std::vector<Variant>& args)
{
    if (!owned_)
        runtime::raise(runtime::err::ObjectRequired, QStringLiteral("automation"));
    const QString replier = service_;
    wire::ObjectCodec codec{
        [this](const DispatchPtr& o) -> std::pair<QString, QString> {
            if (auto proxy = std::dynamic_pointer_cast<Proxy>(o))
                return {proxy->service(), proxy->path()};
            auto local = std::dynamic_pointer_cast<ServerObject>(o);
            Broker* broker = Broker::instance();
            if (!local || !broker)
                runtime::raise(runtime::err::TypeMismatch, QStringLiteral("automation"));
            return {broker->uniqueName(), broker->pathOf(local)};
        },
        [this, replier](const QString& bus, const QString& objectPath) -> DispatchPtr {
            Broker* broker = Broker::instance();
            if (broker && bus == broker->uniqueName())
                return broker->objectAt(objectPath);
            // The replying server counted its own objects for us; a third
            // process's object we count ourselves.
            return std::make_shared<Proxy>(connection_, bus, objectPath, bus == replier);
        }};

    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, wire::DispatchInterface, method);
    QList<QVariant> arguments = head;
    arguments << QVariant::fromValue(wire::toWire(args, codec));
    call.setArguments(arguments);
    call.setAutoStartService(false);
    const QDBusMessage reply = callAndWait(connection_, call, timeout_);
    if (reply.type() != QDBusMessage::ReplyMessage)
        wire::raiseFromReply(reply);
    const QList<QVariant> out = reply.arguments();
    if (out.size() != 2)
        runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"));
    Variant result = wire::fromWire(wire::valueArgument(out.at(0)), codec);
    std::vector<Variant> back = wire::fromWire(wire::valuesArgument(out.at(1)), codec);
    if (back.size() == args.size())
        args = std::move(back);
    return result;
}

Variant Proxy::invoke(const QString& name, uint16_t kinds, std::vector<Variant>& args)
{
    return send(QStringLiteral("InvokeByName"), {name, QVariant::fromValue<quint16>(kinds)}, args);
}

Variant Proxy::invokeId(int32_t dispId, uint16_t kinds, std::vector<Variant>& args)
{
    return send(QStringLiteral("Invoke"), {QVariant::fromValue<qint32>(dispId), QVariant::fromValue<quint16>(kinds)},
                args);
}

Variant Proxy::callByPosition(const QString& iid, int position, std::vector<Variant>& args)
{
    return send(QStringLiteral("CallByPosition"), {iid, QVariant::fromValue<qint32>(position)}, args);
}

int32_t Proxy::dispIdOf(const QString& name)
{
    auto it = idCache_.find(name.toLower());
    if (it != idCache_.end())
        return *it;
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, wire::DispatchInterface,
                                                       QStringLiteral("GetIDsOfNames"));
    call << name;
    call.setAutoStartService(false);
    const QDBusMessage reply = callAndWait(connection_, call, timeout_);
    if (reply.type() != QDBusMessage::ReplyMessage)
        wire::raiseFromReply(reply);
    const int32_t id = reply.arguments().value(0).toInt();
    idCache_.insert(name.toLower(), id);
    return id;
}

void Proxy::onEvent(const QString& eventName, std::function<void(const std::vector<Variant>&)> handler)
{
    auto receiver = std::make_unique<EventReceiver>([this, handler](const QDBusMessage& message) {
        wire::ObjectCodec codec{nullptr, [this](const QString& bus, const QString& objectPath) -> DispatchPtr {
                                    return std::make_shared<Proxy>(connection_, bus, objectPath, false);
                                }};
        std::vector<Variant> values;
        for (const QVariant& v : message.arguments()) {
            if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
                const QString signature = qvariant_cast<QDBusArgument>(v).currentSignature();
                const uint16_t type = signature == QLatin1String("(so)") ? code(VarType::Dispatch)
                    : signature == QLatin1String("(ia(qv))")             ? arrayOf(VarType::Variant)
                                                                          : code(VarType::Variant);
                values.push_back(wire::fromNatural(v, type, codec));
            } else if (v.metaType() == QMetaType::fromType<bool>())
                values.emplace_back(v.toBool());
            else if (v.metaType() == QMetaType::fromType<qint16>())
                values.emplace_back(static_cast<int16_t>(v.toInt()));
            else if (v.metaType() == QMetaType::fromType<qint32>())
                values.emplace_back(static_cast<int32_t>(v.toInt()));
            else if (v.metaType() == QMetaType::fromType<double>())
                values.emplace_back(v.toDouble());
            else
                values.emplace_back(v.toString());
        }
        handler(values);
    });
    const bool connected = connection_.connect(service_, path_, QString(), eventName, receiver.get(),
                                               SLOT(deliver(QDBusMessage)));
    if (!connected)
        runtime::raise(runtime::err::AutomationError, QStringLiteral("automation"),
                       QStringLiteral("Cannot subscribe to the event %1").arg(eventName));
    receivers_.push_back(std::move(receiver));
}

} // namespace automation

#include "proxy.moc"
