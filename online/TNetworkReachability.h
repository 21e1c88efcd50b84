#pragma once

#include <QObject>

#include <memory>

// Whether the network is known to be down. The program's source is Qt's network information (NetworkManager on the
// system bus, or GLib's network monitor); tests set the state themselves.
class TNetworkReachability : public QObject {
    Q_OBJECT
public:
    explicit TNetworkReachability(QObject* parent = nullptr) : QObject(parent) {}

    // Qt's network information, or nullptr when no backend can tell reachability here.
    static std::unique_ptr<TNetworkReachability> System();

    bool Down() const { return FDown; }

signals:
    void DownChanged(bool down);

protected:
    void SetDown(bool down);

private:
    bool FDown = false;
};
