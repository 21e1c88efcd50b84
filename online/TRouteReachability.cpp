#include "TRouteReachability.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The kernel sends a dump of the routes in datagrams of at most 32 KiB; one that did not fit would be lost.
constexpr std::size_t ReceiveBytes = 64 * 1024;

// Whether one RTM_NEWROUTE message names a default route that leads somewhere.
bool IsDefaultRoute(const nlmsghdr* message)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6)
        return false;
    if (route->rtm_type == RTN_UNREACHABLE || route->rtm_dst_len != 0)
        return false;
    // A route says where it leads: a gateway or an interface.
    int length = static_cast<int>(RTM_PAYLOAD(message));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_OIF ||
            attribute->rta_type == RTA_MULTIPATH)
            return true;
    }
    return false;
}

// Receives one datagram from the kernel into `buffer`; its size, 0 for one that is not the kernel's, -1 on error.
ssize_t ReceiveFromKernel(int socket, std::vector<char>& buffer)
{
    sockaddr_nl source{};
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &source;
    header.msg_namelen = sizeof source;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t size;
    do
        size = ::recvmsg(socket, &header, 0);
    while (size < 0 && errno == EINTR);
    if (size < 0)
        return -1;
    // Another process may send to this socket too; only the kernel (port 0) speaks for the routes.
    if (header.msg_namelen != sizeof source || source.nl_pid != 0 || (header.msg_flags & MSG_TRUNC) != 0)
        return 0;
    return size;
}

} // namespace

TRouteReachability::TSockets TRouteReachability::TSockets::Make()
{
    TSockets sockets;
    sockets.FEvents = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockets.FRequests = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (!sockets.Valid())
        return TSockets();
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // The kernel answers a request for the table at once; the bound only keeps a broken answer from freezing the
    // program.
    const timeval bound{1, 0};
    if (::bind(sockets.FEvents, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::setsockopt(sockets.FRequests, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0)
        return TSockets();
    return sockets;
}

TRouteReachability::TSockets::TSockets(TSockets&& other) noexcept
    : FEvents(std::exchange(other.FEvents, -1)), FRequests(std::exchange(other.FRequests, -1))
{
}

TRouteReachability::TSockets& TRouteReachability::TSockets::operator=(TSockets&& other) noexcept
{
    if (this != &other) {
        TSockets old(std::move(*this));
        FEvents = std::exchange(other.FEvents, -1);
        FRequests = std::exchange(other.FRequests, -1);
    }
    return *this;
}

TRouteReachability::TSockets::~TSockets()
{
    for (const int socket : {FEvents, FRequests}) {
        if (socket >= 0)
            ::close(socket);
    }
}

std::unique_ptr<TRouteReachability> TRouteReachability::Open(TSockets sockets)
{
    if (!sockets.Valid())
        return nullptr;
    std::unique_ptr<TRouteReachability> reachability(new TRouteReachability(std::move(sockets)));
    bool hasDefault = false;
    if (!reachability->ReadTable(hasDefault))
        return nullptr;
    reachability->SetDown(!hasDefault);
    return reachability;
}

TRouteReachability::TRouteReachability(TSockets sockets)
    : FSockets(std::move(sockets)), FNotifier(FSockets.FEvents, QSocketNotifier::Read)
{
    connect(&FNotifier, &QSocketNotifier::activated, this, &TRouteReachability::Changed);
}

void TRouteReachability::Changed()
{
    std::vector<char> buffer(ReceiveBytes);
    bool routesChanged = false;
    // Everything there is now: one read of the table answers all of it.
    for (;;) {
        const ssize_t size = ReceiveFromKernel(FSockets.FEvents, buffer);
        if (size < 0) {
            // ENOBUFS: the kernel dropped news the socket had no room for; the table says how things stand.
            if (errno == ENOBUFS)
                routesChanged = true;
            break;
        }
        int left = static_cast<int>(size);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == RTM_NEWROUTE || message->nlmsg_type == RTM_DELROUTE)
                routesChanged = true;
        }
    }
    bool hasDefault = false;
    if (routesChanged && ReadTable(hasDefault))
        SetDown(!hasDefault);
}

bool TRouteReachability::ReadTable(bool& hasDefault)
{
    const int socket = FSockets.FRequests;
    struct {
        nlmsghdr Header;
        rtmsg Route;
    } request{};
    request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.Header.nlmsg_type = RTM_GETROUTE;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // What is left of an earlier answer that was given up on is told apart by its number.
    request.Header.nlmsg_seq = ++FSequence;
    request.Route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    hasDefault = false;
    if (::sendto(socket, &request, request.Header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(request.Header.nlmsg_len))
        return false;
    std::vector<char> buffer(ReceiveBytes);
    for (;;) {
        const ssize_t size = ReceiveFromKernel(socket, buffer);
        if (size < 0)
            return false;
        int left = static_cast<int>(size);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != request.Header.nlmsg_seq)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return true;
            if (message->nlmsg_type == NLMSG_ERROR)
                return false;
            if (message->nlmsg_type == RTM_NEWROUTE && IsDefaultRoute(message))
                hasDefault = true;
        }
    }
}
