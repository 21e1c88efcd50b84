#include "TOnlineWatcher.h"

#include "TNetworkReachability.h"

#include <QDBusConnection>

namespace {

const char* const LogindService = "org.freedesktop.login1";
const char* const LogindPath = "/org/freedesktop/login1";
const char* const LogindManager = "org.freedesktop.login1.Manager";

} // namespace

TOnlineWatcher::TOnlineWatcher(QObject* parent) : QObject(parent)
{
    FDelay.setSingleShot(true);
    FDelay.setInterval(DefaultDelay);
    connect(&FDelay, &QTimer::timeout, this, [this] {
        // The network went down again meanwhile: its return brings the next check.
        if (FOnCheckAll && !NetworkDown())
            FOnCheckAll();
    });
}

TOnlineWatcher::~TOnlineWatcher() = default;

bool TOnlineWatcher::WatchSleep(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    // With a service name, Qt delivers only what the name's current owner sends: a signal of the same name from
    // any other connection on the bus is no wake-up.
    QDBusConnection connection(bus);
    return connection.connect(QString::fromLatin1(LogindService), QString::fromLatin1(LogindPath),
                              QString::fromLatin1(LogindManager), QStringLiteral("PrepareForSleep"), this,
                              SLOT(PrepareForSleep(bool)));
}

void TOnlineWatcher::WatchNetwork(std::unique_ptr<TNetworkReachability> source)
{
    FNetwork = std::move(source);
    if (!FNetwork)
        return;
    connect(FNetwork.get(), &TNetworkReachability::DownChanged, this, &TOnlineWatcher::NetworkDownChanged);
    if (FNetwork->Down())
        NetworkDownChanged(true);
}

void TOnlineWatcher::WatchSystem()
{
    WatchSleep(QDBusConnection::systemBus());
    WatchNetwork(TNetworkReachability::System());
}

bool TOnlineWatcher::NetworkDown() const
{
    return FNetwork && FNetwork->Down();
}

void TOnlineWatcher::PrepareForSleep(bool start)
{
    // Going to sleep: a check due now would run into the suspend.
    if (start) {
        FDelay.stop();
        return;
    }
    if (FOnAwake)
        FOnAwake();
    FDelay.start();
}

void TOnlineWatcher::NetworkDownChanged(bool down)
{
    if (down)
        FDelay.stop();
    if (FOnNetworkDown)
        FOnNetworkDown(down);
    if (!down)
        FDelay.start();
}
