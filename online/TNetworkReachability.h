#pragma once

#include <QObject>

#include <memory>

// Whether the network is known to be down. The program's source is NetworkManager on the system bus, or, without it,
// the kernel's routing table (TRouteReachability); tests set the state themselves.
class TNetworkReachability : public QObject {
    Q_OBJECT
public:
    explicit TNetworkReachability(QObject* parent = nullptr) : QObject(parent) {}

    // NetworkManager's state when it is on the system bus, otherwise the kernel's routes; nullptr when neither can
    // tell reachability here.
    static std::unique_ptr<TNetworkReachability> System();

    bool Down() const { return FDown; }

signals:
    void DownChanged(bool down);

protected:
    void SetDown(bool down);

private:
    bool FDown = false;
};
