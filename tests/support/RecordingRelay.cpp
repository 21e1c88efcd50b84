/*
 * Passes TCP connections on to a loopback server and keeps a copy of the bytes that flow from
 * client to server. The constructor binds the listener and starts the acceptor thread, which
 * starts a relay thread for each client it accepts; that thread opens its own connection to the
 * server and copies both ways until one side ends. All relay threads append to the same string
 * under the mutex, and share one eventfd that the destructor writes to end them.
 */
#include "RecordingRelay.h"

#include <cerrno>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(const char* address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

} // namespace

RecordingRelay::RecordingRelay(std::uint16_t serverPort) : serverPort_(serverPort)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing reads this descriptor, so a single write leaves it readable and ends every poll that
    // includes it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd_ < 0 || wakeFd_ < 0)
        throwErrno("socket");
    // Port 0 lets the kernel pick a free port; getsockname then puts the chosen one into address.
    sockaddr_in address = loopback("127.0.0.1", 0);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throwErrno("bind 127.0.0.1:0");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RecordingRelay::~RecordingRelay()
{
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // The acceptor goes first because it alone adds to threads_, so the loop below needs no lock.
    acceptor_.join();
    for (std::thread& thread : threads_)
        thread.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::string RecordingRelay::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

void RecordingRelay::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                threads_.emplace_back([this, client] { relay(client); });
        }
    }
}

void RecordingRelay::relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = loopback("127.0.0.2", 0);
    const sockaddr_in target = loopback("127.0.0.1", serverPort_);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    char buffer[16384];
    for (bool open = true; open;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[2].revents != 0)
            break;
        for (int side = 0; side < 2 && open; ++side) {
            if (fds[side].revents == 0)
                continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
            // Zero is an orderly close, a negative count an error; either one ends both
            // directions.
            if (count <= 0) {
                open = false;
                break;
            }
            // Recorded before it is forwarded, so by the time the server can answer these bytes,
            // sent() already contains them.
            if (side == 0) {
                std::lock_guard lock(mutex_);
                sent_.append(buffer, static_cast<std::size_t>(count));
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test process.
            if (::send(to, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL) != count)
                open = false;
        }
    }
    ::close(server);
    ::close(client);
}

} // namespace testsupport
