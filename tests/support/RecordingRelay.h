#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// A TCP relay on 127.0.0.1 that passes every connection on to a server on 127.0.0.1 and records what the client
/// sent, byte for byte. It connects to the server from the source address 127.0.0.2, so a server that trusts a
/// connection whose two ends have the same address (Dovecot counts such a connection as secured and offers it
/// plain-text logins) sees a connection from another host, as a real client would be.
///
///     RecordingRelay relay(dovecot.imapPort());
///     ... let the client connect to 127.0.0.1:relay.port() ...
///     EXPECT_THAT(relay.sent(), Not(HasSubstr("secret")));
///
/// Each connection is served by its own thread; the destructor closes everything and joins them.
class RecordingRelay {
public:
    /// Throws std::system_error when the listening socket cannot be set up.
    explicit RecordingRelay(std::uint16_t serverPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    std::uint16_t port() const { return port_; }
    /// What clients sent on every connection so far, in order of arrival.
    std::string sent() const;

private:
    void acceptLoop();
    void relay(int client);

    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::string sent_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace testsupport
