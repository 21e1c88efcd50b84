#include "TSingleInstance.h"

#include "AppId.h"
#include "TSettingsLocation.h"
#include "XdgFolders.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
constexpr int AnswerLimit = 1000;   // ms a running program's socket may take to take the request
constexpr qint64 RequestLimit = 64; // bytes read from a peer at most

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
    const QString folder = QString::fromStdString(XdgRuntimeDir());
    // Without a runtime folder Qt puts a bare name into the temporary folder.
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

TSingleInstance::TRole TSingleInstance::Claim()
{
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
    FServer = std::make_unique<QLocalServer>();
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
