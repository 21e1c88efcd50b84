#pragma once

#include "TNetworkReachability.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The network's state as NetworkManager tells it on a bus: down while it says it is disconnected or disconnecting
// (not while it is asleep, connecting or does not know, nor with a local network only). Follows its State property
// from the moment of opening.
class TNetworkManagerReachability : public TNetworkReachability {
    Q_OBJECT
public:
    // How long opening waits for NetworkManager's answer.
    static constexpr int ReplyTimeoutMs = 2000;

    // nullptr when NetworkManager is not on `bus` or does not answer.
    static std::unique_ptr<TNetworkManagerReachability> Open(const QDBusConnection& bus);

    // Whether NetworkManager's NMState value means down.
    static bool DownIn(uint state);

private slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void StateChanged(uint state);

private:
    explicit TNetworkManagerReachability(const QDBusConnection& bus) : FBus(bus) {}

    QDBusConnection FBus;
};
