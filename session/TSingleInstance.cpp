#include "TSingleInstance.h"

#include "AppId.h"
#include "TOwnFolder.h"
#include "TSettingsLocation.h"
#include "XdgFolders.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
constexpr int AnswerLimit = 1000;   // ms a running program's socket may take to take the request
constexpr qint64 RequestLimit = 64; // bytes read from a peer at most

// The folder of the socket: the runtime folder when the session has one that Qt accepts (its own, 0700), else a
// folder of the user's own below the cache folder. Never the shared temporary folder, where another user could
// take the name first.
QString SocketFolder()
{
    if (const std::string folder = XdgRuntimeDir(); !folder.empty())
        return QString::fromStdString(folder);
    return QString::fromStdString(XdgCacheHome()) + QStringLiteral("/corvanta");
}

// The user id of the process at the other end of a local socket (SO_PEERCRED); none when it cannot be told.
std::optional<uid_t> PeerUser(qintptr socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socket < 0 || ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// How many later starts may wait to be heard while the program is busy.
constexpr int Backlog = 30;

// The socket's address; false when the name is too long for one.
bool AddressOf(const QString& name, sockaddr_un& address)
{
    const QByteArray path = QFile::encodeName(name);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Waits until `socket` is ready for `events` or the time is up; false then or on an error.
bool WaitFor(int socket, short events, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return (watched.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& settingsFile, QObject* parent)
    : QObject(parent), FName(SocketNameFor(settingsFile))
{
}

struct TSingleInstance::TPeer {
    std::unique_ptr<QSocketNotifier> Notifier;
    QByteArray Received;
};

TSingleInstance::~TSingleInstance()
{
    while (!FPeers.empty())
        Drop(FPeers.begin()->first);
    if (FListener >= 0) {
        FNotifier.reset();
        ::close(FListener);
        // The name goes with the program, as a later start then finds nobody without trying.
        QFile::remove(FName);
    }
}

QString TSingleInstance::SocketNameFor(const std::string& settingsFile)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(TSettingsLocation::Canonical(settingsFile)),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString name = QString::fromLatin1(AppId) + QLatin1Char('.') + QString::fromLatin1(hash);
    return SocketFolder() + QLatin1Char('/') + name;
}

TSingleInstance::TRole TSingleInstance::Claim()
{
    // The socket and its lock live in a folder that only this user can change: made, or checked and repaired.
    try {
        TOwnFolder::Private(FName.left(FName.lastIndexOf(QLatin1Char('/'))));
    } catch (const std::runtime_error& error) {
        FError = QString::fromStdString(error.what());
        return TRole::Alone;
    }
    // Two programs starting at once must not both find no server and both listen.
    QLockFile lock(FName + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(2 * AnswerLimit)) {
        FError = QStringLiteral("cannot lock %1").arg(lock.fileName());
        return TRole::Alone;
    }
    if (AskRunningProgram())
        return TRole::Second;
    if (!FError.isEmpty())
        return TRole::Alone;
    return Listen() ? TRole::First : TRole::Alone;
}

bool TSingleInstance::Listen()
{
    sockaddr_un address{};
    if (!AddressOf(FName, address)) {
        FError = QStringLiteral("the socket name %1 is too long").arg(FName);
        return false;
    }
    // A socket left by a program that crashed: nobody listens on it (AskRunningProgram found that out).
    ::unlink(address.sun_path);
    FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(FListener, Backlog) != 0) {
        FError = QStringLiteral("cannot listen on %1: %2").arg(FName, SystemError(errno));
        if (FListener >= 0)
            ::close(FListener);
        FListener = -1;
        return false;
    }
    return true;
}

bool TSingleInstance::AskRunningProgram()
{
    const auto noAnswer = [this](int error) {
        FError = QStringLiteral("another Corvanta for this settings file does not answer: %1").arg(SystemError(error));
        return false;
    };
    sockaddr_un address{};
    if (!AddressOf(FName, address)) {
        FError = QStringLiteral("the socket name %1 is too long").arg(FName);
        return false;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return noAnswer(errno);
    struct TClose {
        int Socket;
        ~TClose() { ::close(Socket); }
    } const closing{socket};
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No server, or a socket nobody listens on any more (the program crashed): this start is the first.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return false;
        // A full queue: the running program is busy, and gets the time it has to take the request.
        if (errno != EAGAIN && errno != EINPROGRESS)
            return noAnswer(errno);
        int error = ETIMEDOUT;
        socklen_t length = sizeof error;
        if (!WaitFor(socket, POLLOUT, std::chrono::milliseconds(AnswerLimit)) ||
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return noAnswer(error != 0 ? error : ETIMEDOUT);
    }
    // Only a program of this user is asked (and may make this start end).
    if (PeerUser(socket) != ::geteuid()) {
        FError = QStringLiteral("the program listening on %1 is not this user's").arg(FName);
        return false;
    }
    qsizetype sent = 0;
    while (sent < ShowRequest.size()) {
        const ssize_t written = ::send(socket, ShowRequest.constData() + sent,
                                       static_cast<std::size_t>(ShowRequest.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN && WaitFor(socket, POLLOUT, std::chrono::milliseconds(AnswerLimit)))
            continue;
        return noAnswer(written < 0 && errno != EAGAIN ? errno : ETIMEDOUT);
    }
    // What is written stays readable for the running program after this end closes.
    return true;
}

void TSingleInstance::Serve()
{
    if (FListener < 0)
        return;
    if (!FNotifier) {
        FNotifier = std::make_unique<QSocketNotifier>(FListener, QSocketNotifier::Read);
        connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSingleInstance::Accept);
    }
    // Those that came since Claim() wait in the queue.
    Accept();
}

void TSingleInstance::Accept()
{
    for (;;) {
        const int socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // However the socket was reached, another user's program is closed before anything is read from it.
        if (PeerUser(socket) != ::geteuid()) {
            ::close(socket);
            continue;
        }
        auto peer = std::make_unique<TPeer>();
        peer->Notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(peer->Notifier.get(), &QSocketNotifier::activated, this, [this, socket] { ReadFrom(socket); });
        FPeers[socket] = std::move(peer);
        ReadFrom(socket);
    }
}

void TSingleInstance::ReadFrom(int socket)
{
    const auto found = FPeers.find(socket);
    if (found == FPeers.end())
        return;
    TPeer& peer = *found->second;
    for (;;) {
        char buffer[RequestLimit];
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EAGAIN)
            return; // the rest comes with the next notification
        if (received <= 0) {
            // The peer went (or failed) before a whole request: nothing to do.
            Drop(socket);
            return;
        }
        peer.Received.append(buffer, received);
        // One line, of fewer than RequestLimit bytes with its line end; anything else is no request.
        const qsizetype end = peer.Received.indexOf('\n');
        if (end >= 0 || peer.Received.size() >= RequestLimit - 1) {
            const bool show = end >= 0 && peer.Received.left(end + 1) == ShowRequest;
            Drop(socket);
            if (show)
                emit ShowRequested();
            return;
        }
    }
}

void TSingleInstance::Drop(int socket)
{
    const auto found = FPeers.find(socket);
    if (found == FPeers.end())
        return;
    found->second->Notifier.reset();
    FPeers.erase(found);
    ::close(socket);
}
