#include "TNetworkReachability.h"

#include "TNetworkManagerReachability.h"
#include "TRouteReachability.h"

#include <QDBusConnection>

void TNetworkReachability::SetDown(bool down)
{
    if (down == FDown)
        return;
    FDown = down;
    emit DownChanged(down);
}

std::unique_ptr<TNetworkReachability> TNetworkReachability::System()
{
    // Both sources are read directly rather than through Qt's network information: its plugin loader loads every
    // backend it has, and with the GLib one GIO and the libraries behind it, whichever backend is used.
    if (auto manager = TNetworkManagerReachability::Open(QDBusConnection::systemBus()))
        return manager;
    return TRouteReachability::Open();
}
