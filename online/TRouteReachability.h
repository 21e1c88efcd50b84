#pragma once

#include "TNetworkReachability.h"

#include <QSocketNotifier>

#include <memory>

// The network's state from the kernel's routing table, for a machine without NetworkManager: down while there is no
// default route, for IPv4 or IPv6, in any table (an unreachable one does not count), as GLib's netlink network
// monitor has it. A route netlink socket tells of every route that comes or goes; the table is then read again.
class TRouteReachability : public TNetworkReachability {
    Q_OBJECT
public:
    // The two route netlink sockets: one that hears of changes, one that asks for the table. They belong to the
    // network namespace of the thread that made them, wherever they are used.
    class TSockets {
    public:
        // Both invalid when the kernel refuses them.
        static TSockets Make();
        TSockets() = default;
        TSockets(TSockets&& other) noexcept;
        TSockets& operator=(TSockets&& other) noexcept;
        ~TSockets();
        bool Valid() const { return FEvents >= 0 && FRequests >= 0; }

    private:
        friend class TRouteReachability;
        int FEvents = -1;
        int FRequests = -1;
    };

    // nullptr when the routes cannot be read or watched here.
    static std::unique_ptr<TRouteReachability> Open() { return Open(TSockets::Make()); }
    static std::unique_ptr<TRouteReachability> Open(TSockets sockets);

private:
    explicit TRouteReachability(TSockets sockets);

    // Reads what the kernel told; on a change of routes (or when some of it was lost) the table again.
    void Changed();
    // Whether the table has a default route; false when it cannot be read, so that the state stays as it was.
    bool ReadTable(bool& hasDefault);

    TSockets FSockets;
    QSocketNotifier FNotifier;
    unsigned FSequence = 0;
};
