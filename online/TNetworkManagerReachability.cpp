/*
 * Learns from NetworkManager over D-Bus whether the network is down. Open returns an object only
 * when the service is running and has answered with its state; from then on the two signal slots
 * keep that answer current, and all three pass the state number through DownIn to SetDown.
 */
#include "TNetworkManagerReachability.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const char* const Service = "org.freedesktop.NetworkManager";
const char* const Path = "/org/freedesktop/NetworkManager";
const char* const Interface = "org.freedesktop.NetworkManager";
const char* const Properties = "org.freedesktop.DBus.Properties";

// NMState values of NetworkManager's D-Bus interface.
constexpr uint StateDisconnected = 20;
constexpr uint StateDisconnecting = 30;

} // namespace

bool TNetworkManagerReachability::DownIn(uint state)
{
    // A connection going down starts nothing new either.
    return state == StateDisconnected || state == StateDisconnecting;
}

std::unique_ptr<TNetworkManagerReachability> TNetworkManagerReachability::Open(const QDBusConnection& bus)
{
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(Service)))
        return nullptr;
    std::unique_ptr<TNetworkManagerReachability> reachability(new TNetworkManagerReachability(bus));
    // Signals are subscribed to before the state is read, so that no change falls between the two. With the service
    // name, Qt delivers only what its current owner sends.
    QDBusConnection& connection = reachability->FBus;
    const QString service = QString::fromLatin1(Service);
    const QString path = QString::fromLatin1(Path);
    // Qt finds the slots by these strings at run time, so a change to a slot's name or parameter
    // types must be made here as well.
    connection.connect(service, path, QString::fromLatin1(Properties), QStringLiteral("PropertiesChanged"),
                       reachability.get(), SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    connection.connect(service, path, QString::fromLatin1(Interface), QStringLiteral("StateChanged"),
                       reachability.get(), SLOT(StateChanged(uint)));
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, QString::fromLatin1(Properties), QStringLiteral("Get"));
    get << QString::fromLatin1(Interface) << QStringLiteral("State");
    // Waits without running the event loop, so a signal that arrives meanwhile is handled after
    // the SetDown below and the newer state wins.
    const QDBusMessage reply = connection.call(get, QDBus::Block, ReplyTimeoutMs);
    // A timeout comes back as an error message and ends here too; returning destroys the object,
    // which also ends its signal subscriptions.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return nullptr;
    // The reply to Get holds the value inside a D-Bus variant, which is unwrapped before the
    // number can be read.
    const QVariant state = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (!state.canConvert<uint>())
        return nullptr;
    reachability->SetDown(DownIn(state.toUInt()));
    return reachability;
}

void TNetworkManagerReachability::PropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList&)
{
    // The signal serves every interface of the object path, and another one may have a "State" of
    // its own.
    if (interface != QLatin1String(Interface))
        return;
    const auto state = changed.constFind(QStringLiteral("State"));
    if (state != changed.constEnd() && state->canConvert<uint>())
        SetDown(DownIn(state->toUInt()));
}

void TNetworkManagerReachability::StateChanged(uint state)
{
    SetDown(DownIn(state));
}
