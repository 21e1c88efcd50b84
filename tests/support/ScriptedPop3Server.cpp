/*
 * Plays scripted replies over TCP: an acceptor thread hands each connection to a thread of its
 * own, which walks the script's steps and records what the client sends. Reading happens inside
 * the waits, so input is recorded even while a step only lets time pass. mutex_ guards the
 * scripts, the records and the stopped flag, which the test's thread shares with the server's, and
 * changed_ wakes tests that wait for a record to change. The eventfd is written but not read, so
 * one write ends the acceptor and all sessions.
 */
#include "ScriptedPop3Server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Milliseconds until `until`, rounded up so a wait never ends just before its time.
int msUntil(Clock::time_point until)
{
    // With 0.2 ms left this gives 1, where truncation would give 0 and let the callers' loops
    // spin. The upper bound keeps the value within int; waitUntil() and acceptConnections() simply
    // poll again if it cuts a wait short.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000));
}

// Whether the line's first word is `command`, compared without case.
bool IsCommand(const std::string& line, const std::string& command)
{
    // Without a space find() returns npos and the whole line is the word. The sizes must be
    // compared first, because std::equal gets no end for command: "user a" matches "USER", "USERS
    // a" does not.
    const std::string word = line.substr(0, line.find(' '));
    return word.size() == command.size() && std::equal(word.begin(), word.end(), command.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

} // namespace

// One accepted connection: plays the script and records everything the client sends.
class ScriptedPop3Server::Session {
public:
    // Takes ownership of fd, which must be non-blocking: readAvailable() reads until the socket
    // would block.
    Session(ScriptedPop3Server& server, int fd, std::size_t index) : server_(server), fd_(fd), index_(index) {}
    ~Session()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void play(const ServerScript& script);

private:
    // Line: a recorded line is waiting to be taken. Elapsed: the requested time came. PeerGone:
    // the client closed or reset. Stopped: the session deadline, a wake-up or a failed poll ends
    // the session.
    enum class Wait { Line, Elapsed, PeerGone, Stopped };

    // Reads and records input while it waits. With forLine false, arriving lines do not end the
    // wait.
    Wait waitUntil(Clock::time_point until, bool forLine);
    // Waits for the command a step takes, answering CAPA lines that the step does not take out of the script.
    // False when the session ends instead.
    bool waitForCommand(const ServerScript& script, const ServerScript::Step& step);
    std::string nextLine() const;
    void readAvailable();
    bool sendAll(std::string_view bytes);
    void markPeerGone();

    ScriptedPop3Server& server_;
    // Set to -1 once a Reset step has closed it, so the destructor does not close it twice.
    int fd_;
    // Position of this connection's entry in server_.records_.
    std::size_t index_;
    std::string partial_;        // bytes of a line whose LF has not arrived yet
    std::size_t unconsumed_ = 0; // recorded lines no expect() has taken yet
    // Used by the session's thread alone, so it needs no lock; the record's clientClosed is the
    // copy that tests read.
    bool peerGone_ = false;
};

// Runs on the session's thread. Returning early is how a session ends, since serve() then destroys
// the Session and so closes the socket.
void ScriptedPop3Server::Session::play(const ServerScript& script)
{
    using Action = ServerScript::Action;
    for (const auto& step : script.steps()) {
        if (peerGone_)
            return;
        switch (step.action) {
        case Action::Send:
            if (!sendAll(step.bytes))
                return;
            break;
        case Action::Expect:
            if (!waitForCommand(script, step))
                return;
            // The line stays in the transcript; only the count of lines not yet taken goes down.
            --unconsumed_;
            break;
        case Action::Answer: {
            if (!waitForCommand(script, step))
                return;
            // Another command leaves the line untaken and skips this step. If the client sends
            // QUIT where answers for UIDL and TOP stand, both are passed over and QUIT goes to the
            // step after them.
            if (!IsCommand(nextLine(), step.command))
                break;
            --unconsumed_;
            if (!sendAll(step.bytes))
                return;
            break;
        }
        case Action::Delay:
            // Commands that arrive during the delay are recorded and stay available to later
            // steps.
            if (waitUntil(Clock::now() + step.time, false) != Wait::Elapsed)
                return;
            break;
        case Action::Trickle:
            for (std::size_t i = 0; i < step.bytes.size(); ++i) {
                // The gap lies between bytes, not before the first: 3 bytes with a gap of 100 ms
                // take about 200 ms.
                if (i > 0 && waitUntil(Clock::now() + step.time, false) != Wait::Elapsed)
                    return;
                if (!sendAll(std::string_view(step.bytes).substr(i, 1)))
                    return;
            }
            break;
        case Action::Stall:
            // Sends nothing more but keeps recording, until the client closes or the server stops.
            waitUntil(server_.sessionDeadline_, false);
            return;
        case Action::Close:
            // FIN now, but keep reading: closing with unread input would send a reset instead.
            ::shutdown(fd_, SHUT_WR);
            waitUntil(server_.sessionDeadline_, false);
            return;
        case Action::Reset: {
            // Lingering switched on with a time of zero makes close() drop the connection with a
            // reset instead of a FIN.
            linger hard{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        }
    }
    // Script done: record what the client still sends until it closes.
    waitUntil(server_.sessionDeadline_, false);
}

// Returns the oldest line not yet taken. With 5 lines recorded and 2 untaken it is lines[3].
// unconsumed_ must be above zero, or the index would be past the end.
std::string ScriptedPop3Server::Session::nextLine() const
{
    std::lock_guard lock(server_.mutex_);
    const auto& lines = server_.records_[index_].lines;
    return lines[lines.size() - unconsumed_];
}

bool ScriptedPop3Server::Session::waitForCommand(const ServerScript& script, const ServerScript::Step& step)
{
    // An Answer step for CAPA handles the command itself, so the script-wide CAPA reply must not
    // take the line first.
    const bool stepTakesCapa = step.action == ServerScript::Action::Answer && IsCommand("CAPA", step.command);
    for (;;) {
        if (waitUntil(server_.sessionDeadline_, true) != Wait::Line)
            return false;
        // Without a script-wide reply, CAPA is a command like any other and the step takes it.
        if (stepTakesCapa || script.capaBytes().empty() || !IsCommand(nextLine(), "CAPA"))
            return true;
        // Answered outside the steps, so the same step goes on waiting for the next command.
        --unconsumed_;
        if (!sendAll(script.capaBytes()))
            return false;
    }
}

ScriptedPop3Server::Session::Wait ScriptedPop3Server::Session::waitUntil(Clock::time_point until, bool forLine)
{
    // No wait outlasts the session deadline, whatever time the step asks for.
    const auto limit = std::min(until, server_.sessionDeadline_);
    for (;;) {
        // Checked before peerGone_, so lines that arrived ahead of the client's close are still
        // played.
        if (forLine && unconsumed_ > 0)
            return Wait::Line;
        if (peerGone_)
            return Wait::PeerGone;
        // If the session deadline was the nearer limit, the step's own time did not come, and the
        // result is Stopped.
        if (Clock::now() >= limit)
            return limit < server_.sessionDeadline_ ? Wait::Elapsed : Wait::Stopped;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {server_.wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, msUntil(limit));
        if (n < 0 && errno != EINTR)
            return Wait::Stopped;
        if (n <= 0)
            continue;
        // A stop wins over input that became ready in the same poll.
        if (fds[1].revents != 0)
            return Wait::Stopped;
        // A hang-up or socket error also shows here without POLLIN; recv() then reports it and the
        // peer is marked gone.
        if (fds[0].revents != 0)
            readAvailable();
    }
}

void ScriptedPop3Server::Session::readAvailable()
{
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // Orderly close or reset: a line cut off by it is still what the client sent.
            if (!partial_.empty()) {
                std::lock_guard lock(server_.mutex_);
                server_.records_[index_].lines.push_back(std::move(partial_));
                // A moved-from string has no specified content, so it is emptied explicitly.
                partial_.clear();
                ++unconsumed_;
            }
            markPeerGone();
            return;
        }
        // Held for one chunk at a time, so a test reading the records sees the raw bytes and the
        // lines cut from them change together.
        std::lock_guard lock(server_.mutex_);
        auto& record = server_.records_[index_];
        record.received.append(buffer, static_cast<std::size_t>(n));
        partial_.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // One chunk may hold several lines or part of one. If partial_ is "US" and "ER a\r\nPA"
        // arrives, "USER a" is recorded and "PA" stays for the next chunk.
        while ((end = partial_.find('\n')) != std::string::npos) {
            std::string line = partial_.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            record.lines.push_back(std::move(line));
            partial_.erase(0, end + 1);
            ++unconsumed_;
        }
        server_.changed_.notify_all();
    }
}

// True once every byte is handed to the kernel. False means the session must end: the peer is gone
// or the wait for buffer space was broken off.
bool ScriptedPop3Server::Session::sendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full: wait for room, but let a stop or the session deadline end
            // the wait.
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {server_.wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, msUntil(server_.sessionDeadline_)) <= 0 || fds[1].revents != 0)
                return false;
            continue;
        }
        markPeerGone();
        return false;
    }
    return true;
}

// Takes mutex_ itself, so callers must not hold it; the mutex is not recursive.
void ScriptedPop3Server::Session::markPeerGone()
{
    peerGone_ = true;
    std::lock_guard lock(server_.mutex_);
    server_.records_[index_].clientClosed = true;
    server_.changed_.notify_all();
}

ScriptedPop3Server::ScriptedPop3Server(ServerScript script) : ScriptedPop3Server(std::move(script), Options{}) {}

ScriptedPop3Server::ScriptedPop3Server(ServerScript script, Options options)
    : ScriptedPop3Server(std::vector<ServerScript>{std::move(script)}, options)
{
}

ScriptedPop3Server::ScriptedPop3Server(std::vector<ServerScript> scripts, Options options)
    : options_(options), deadline_(Clock::now() + options.lifetime), sessionDeadline_(deadline_ + 1s)
{
    // Rejects an empty list before any descriptor is open, so it can stay outside the try block.
    setScripts(std::move(scripts));
    try {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0)
            throwErrno("socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (::inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1)
            throw std::invalid_argument("no IPv4 address: " + options.address);
        socklen_t length = sizeof address;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throwErrno(("bind " + options.address).c_str());
        if (::listen(listenFd_, SOMAXCONN) != 0)
            throwErrno("listen");
        if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throwErrno("getsockname");
        port_ = ntohs(address.sin_port);
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0)
            throwErrno("eventfd");
        // Started last, because the thread uses both descriptors at once. If anything before it
        // throws, the destructor does not run, and the handler below closes what was opened.
        acceptor_ = std::thread(&ScriptedPop3Server::acceptLoop, this);
    } catch (...) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        throw;
    }
}

ScriptedPop3Server::~ScriptedPop3Server()
{
    stop();
}

void ScriptedPop3Server::setScripts(std::vector<ServerScript> scripts)
{
    if (scripts.empty())
        throw std::invalid_argument("ScriptedPop3Server needs at least one script");
    std::lock_guard lock(mutex_);
    scripts_ = std::move(scripts);
    // Counting restarts for the new list. Sessions already running keep playing their own copies.
    nextScript_ = 0;
}

void ScriptedPop3Server::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set before the wake-up, so a connection being accepted at this moment is closed instead
        // of starting a session.
        stopped_ = true;
    }
    if (wakeFd_ >= 0)
        wake();
    if (acceptor_.joinable())
        acceptor_.join();
    // The acceptor is gone, so no session is added any more.
    for (auto& session : sessions_)
        session.join();
    sessions_.clear();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    // With both at -1 and no thread left to join, a second call finds nothing to close.
    listenFd_ = wakeFd_ = -1;
    changed_.notify_all();
}

void ScriptedPop3Server::acceptLoop()
{
    acceptConnections();
    // Past its lifetime the server refuses new connections instead of leaving them unanswered in the backlog;
    // the listener goes first, so a client that sees its connection end finds the port refusing.
    ::close(listenFd_);
    listenFd_ = -1;
    // Reached at the end of the lifetime as well as after stop(); in the first case this is what
    // ends the running sessions.
    wake();
}

void ScriptedPop3Server::wake()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

// Returns when the lifetime is over, the eventfd is written or poll fails; acceptLoop() then does
// the closing.
void ScriptedPop3Server::acceptConnections()
{
    while (Clock::now() < deadline_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, msUntil(deadline_));
        if (n < 0 && errno != EINTR)
            return;
        if (n <= 0)
            continue;
        if (fds[1].revents != 0)
            return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the listener stays readable, so back off instead of spinning.
            if (errno == EMFILE || errno == ENFILE)
                ::poll(&fds[1], 1, 10);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // a trickled byte leaves at once
        std::lock_guard lock(mutex_);
        if (stopped_ || records_.size() >= options_.maxConnections) {
            ::close(fd);
            continue;
        }
        // With 2 scripts, connections 0, 1 and 2 play scripts 0, 1 and 1. It is a copy, so
        // setScripts() can replace the list while the session runs.
        ServerScript script = scripts_[std::min(nextScript_, scripts_.size() - 1)];
        ++nextScript_;
        // Must exist before the thread starts, because the session reaches its record by this
        // index.
        records_.emplace_back();
        try {
            sessions_.emplace_back(&ScriptedPop3Server::serve, this, fd, records_.size() - 1, std::move(script));
        } catch (const std::system_error&) {
            ::close(fd);
        }
        changed_.notify_all();
    }
}

void ScriptedPop3Server::serve(int fd, std::size_t index, ServerScript script)
{
    // Its destructor closes fd however play() ends. An exception leaving the thread function would
    // terminate the process, hence the handler.
    Session session(*this, fd, index);
    try {
        session.play(script);
    } catch (const std::exception&) {
        // Only allocation can throw here; the connection just ends.
    }
}

std::size_t ScriptedPop3Server::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<std::string> ScriptedPop3Server::transcript(std::size_t connection) const
{
    // The result is a copy made under the lock, so it stays unchanged while the session goes on
    // recording.
    std::lock_guard lock(mutex_);
    return connection < records_.size() ? records_[connection].lines : std::vector<std::string>{};
}

std::vector<std::vector<std::string>> ScriptedPop3Server::transcripts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> all;
    for (const auto& record : records_)
        all.push_back(record.lines);
    return all;
}

std::string ScriptedPop3Server::received(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    return connection < records_.size() ? records_[connection].received : std::string{};
}

bool ScriptedPop3Server::clientClosed(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    return connection < records_.size() && records_[connection].clientClosed;
}

bool ScriptedPop3Server::waitForConnections(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [&] { return records_.size() >= count; });
}

// Counts all lines since the connection began, including those already played, not just lines that
// arrive during the call. A connection not yet accepted counts as not there yet and is waited for
// too.
bool ScriptedPop3Server::waitForCommands(std::size_t count, std::chrono::milliseconds timeout,
                                         std::size_t connection) const
{
    return waitFor(timeout, [&] { return connection < records_.size() && records_[connection].lines.size() >= count; });
}

bool ScriptedPop3Server::waitForClientClose(std::size_t connection, std::chrono::milliseconds timeout) const
{
    return waitFor(timeout, [&] { return connection < records_.size() && records_[connection].clientClosed; });
}

// Returns the whole line as the client sent it, so "user a" is found and keeps its lower case.
std::string UserLine(const std::vector<std::string>& transcript)
{
    for (const std::string& line : transcript)
        if (IsCommand(line, "USER"))
            return line;
    return "";
}

// The condition runs with mutex_ held, so it must read the records directly; calling transcript()
// or another locking method from it would deadlock. It is tested before the first wait, so a
// condition already true returns at once.
bool ScriptedPop3Server::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, condition);
}

} // namespace testsupport
