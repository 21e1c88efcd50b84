#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QDBusConnection;
class TNetworkReachability;

// Notices when the mail may have moved on without the program looking: the machine woke from sleep (logind's
// PrepareForSleep(false) on the system bus) or the network came back. Then, a few seconds later, once things have
// settled, it asks for a check of every account; several such moments close together give one check. It also says
// while the network is known to be down. Without either source nothing happens.
class TOnlineWatcher : public QObject {
    Q_OBJECT
public:
    // From the moment of waking, or of the network's return, to the check.
    static constexpr std::chrono::milliseconds DefaultDelay{5000};

    explicit TOnlineWatcher(QObject* parent = nullptr);
    ~TOnlineWatcher() override;

    // Called with nothing to run inside Qt's handlers: each is run under the caller's guard.
    void SetOnCheckAll(std::function<void()> handler) { FOnCheckAll = std::move(handler); }
    void SetOnNetworkDown(std::function<void(bool down)> handler) { FOnNetworkDown = std::move(handler); }
    // At the moment of waking, before the delay: for what must not wait for things to settle, such as connections
    // that keep trying on their own.
    void SetOnAwake(std::function<void()> handler) { FOnAwake = std::move(handler); }
    void SetDelay(std::chrono::milliseconds delay) { FDelay.setInterval(delay); }

    // Listens on `bus` for PrepareForSleep from the owner of org.freedesktop.login1, and from nobody else. False
    // when the bus is not connected.
    bool WatchSleep(const QDBusConnection& bus);
    // Follows `source` (owned from then on); nullptr: no network information.
    void WatchNetwork(std::unique_ptr<TNetworkReachability> source);
    // Both, on the system bus and Qt's network information.
    void WatchSystem();

    bool NetworkDown() const;
    // Whether a check is due (the delay runs).
    bool CheckPending() const { return FDelay.isActive(); }

private slots:
    void PrepareForSleep(bool start);

private:
    void NetworkDownChanged(bool down);

    QTimer FDelay;
    std::unique_ptr<TNetworkReachability> FNetwork;
    std::function<void()> FOnCheckAll;
    std::function<void()> FOnAwake;
    std::function<void(bool)> FOnNetworkDown;
};
