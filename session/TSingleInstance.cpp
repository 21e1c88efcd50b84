#include "TSingleInstance.h"

#include "AppId.h"
#include "TOwnFolder.h"
#include "TSettingsLocation.h"
#include "XdgFolders.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <optional>
#include <stdexcept>

#include <sys/socket.h>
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

// Takes connections of this user's programs only, however the socket was reached: others are closed as they are
// accepted, before anything is read from them.
class TOwnUserServer : public QLocalServer {
protected:
    void incomingConnection(quintptr socket) override
    {
        if (PeerUser(static_cast<qintptr>(socket)) != ::geteuid()) {
            ::close(static_cast<int>(socket));
            return;
        }
        QLocalServer::incomingConnection(socket);
    }
};

} // namespace

TSingleInstance::TSingleInstance(const std::string& settingsFile, QObject* parent)
    : QObject(parent), FName(SocketNameFor(settingsFile))
{
}

TSingleInstance::~TSingleInstance() = default;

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

    QLocalServer::removeServer(FName);
    FServer = std::make_unique<TOwnUserServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FName)) {
        FError = FServer->errorString();
        FServer.reset();
        return TRole::Alone;
    }
    return TRole::First;
}

bool TSingleInstance::AskRunningProgram()
{
    QLocalSocket socket;
    socket.connectToServer(FName);
    if (!socket.waitForConnected(AnswerLimit)) {
        // No server, or a socket nobody listens on any more (the program crashed): this start is the first.
        const auto error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
            FError =
                QStringLiteral("another Corvanta for this settings file does not answer: %1").arg(socket.errorString());
        return false;
    }
    // Only a program of this user is asked (and may make this start end).
    if (PeerUser(socket.socketDescriptor()) != ::geteuid()) {
        FError = QStringLiteral("the program listening on %1 is not this user's").arg(FName);
        return false;
    }
    socket.write(ShowRequest);
    const bool sent = socket.waitForBytesWritten(AnswerLimit);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(AnswerLimit);
    if (!sent)
        FError =
            QStringLiteral("another Corvanta for this settings file does not answer: %1").arg(socket.errorString());
    return sent;
}

void TSingleInstance::Serve()
{
    if (!FServer)
        return;
    if (!FServing) {
        FServing = true;
        connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::Serve);
    }
    while (QLocalSocket* peer = FServer->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        const auto take = [this, peer] {
            if (!peer->canReadLine() && peer->bytesAvailable() < RequestLimit)
                return;
            const QByteArray request = peer->readLine(RequestLimit);
            peer->disconnectFromServer();
            if (request == ShowRequest)
                emit ShowRequested();
        };
        // The peer is the receiver's context: its handler goes with it.
        connect(peer, &QLocalSocket::readyRead, peer, take);
        if (peer->bytesAvailable() > 0)
            take();
    }
}
