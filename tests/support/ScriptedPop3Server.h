#pragma once

#include "ServerScript.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// A POP3 server for tests on 127.0.0.1 that plays a ServerScript per connection and records what the client sent.
///
/// It listens on an ephemeral port from construction on and serves each accepted connection in its own thread,
/// so a connection the client leaves open never blocks the next one. Connections are numbered 0, 1, ... in the
/// order they were accepted; connection n plays scripts[n], the last script is repeated for later connections.
/// Everything is bounded: after `lifetime` the server closes all connections and stops accepting, and the
/// destructor stops it at once.
///
///     ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 0 0"}));
///     ... let the client check 127.0.0.1:server.port() ...
///     ASSERT_TRUE(server.waitForClientClose(0, 5s));
///     EXPECT_EQ(server.transcript(0), (std::vector<std::string>{"USER a", "PASS b", "STAT", "QUIT"}));
///
/// For "connection refused" use FreePort() (FreePort.h): a port on which nothing listens.
class ScriptedPop3Server {
public:
    struct Options {
        std::chrono::milliseconds lifetime{60000};
        std::size_t maxConnections = 64; // later connections are closed at once, unrecorded
        // The IPv4 address it listens on; another than 127.0.0.1 only inside a network namespace of the test's.
        std::string address = "127.0.0.1";
    };

    /// Starts listening and serving. Throws std::system_error when the socket cannot be set up.
    explicit ScriptedPop3Server(ServerScript script);
    ScriptedPop3Server(ServerScript script, Options options);
    ScriptedPop3Server(std::vector<ServerScript> scripts, Options options);
    ~ScriptedPop3Server();

    ScriptedPop3Server(const ScriptedPop3Server&) = delete;
    ScriptedPop3Server& operator=(const ScriptedPop3Server&) = delete;

    std::uint16_t port() const { return port_; }
    static std::string host() { return "127.0.0.1"; }

    /// Replaces the scripts for connections accepted from now on: the next one plays scripts[0], and so on.
    /// Throws std::invalid_argument when `scripts` is empty.
    void setScripts(std::vector<ServerScript> scripts);

    /// Closes everything and joins the threads; the destructor calls it. Safe to call more than once.
    void stop();

    std::size_t connectionCount() const;
    /// Lines the client sent on a connection, without their line end (LF, or CR LF); a last line cut off by the
    /// client's close is included as it arrived. Empty for a connection that does not exist (yet).
    std::vector<std::string> transcript(std::size_t connection = 0) const;
    /// transcript() of every connection, in order.
    std::vector<std::vector<std::string>> transcripts() const;
    /// Every byte the client sent on a connection, exactly.
    std::string received(std::size_t connection = 0) const;
    /// True once the server has seen the client close (or reset) the connection.
    bool clientClosed(std::size_t connection = 0) const;

    /// Bounded waits; each returns whether the condition came true within `timeout`.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout, std::size_t connection = 0) const;
    bool waitForClientClose(std::size_t connection, std::chrono::milliseconds timeout) const;

private:
    struct Record {
        std::vector<std::string> lines;
        std::string received;
        bool clientClosed = false;
    };
    class Session;

    void acceptLoop();
    void acceptConnections();
    void wake();
    void serve(int fd, std::size_t index, ServerScript script);
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const;

    Options options_;
    std::chrono::steady_clock::time_point deadline_;
    // Sessions end when the acceptor wakes them at deadline_; this is only their backstop.
    std::chrono::steady_clock::time_point sessionDeadline_;
    int listenFd_ = -1; // owned by the acceptor thread while it runs
    int wakeFd_ = -1;   // eventfd; once written, every wait in the server's threads returns
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ServerScript> scripts_;
    std::size_t nextScript_ = 0;
    std::deque<Record> records_;
    std::vector<std::thread> sessions_;
    bool stopped_ = false;

    std::thread acceptor_; // last member: starts after everything above is ready
};

/// The first USER line of a transcript (the login it names), or "" when there is none.
std::string UserLine(const std::vector<std::string>& transcript);

} // namespace testsupport
