/*
 * Keeps a protocol, a folder, an IMAP client and an idler for each account from 1 to AccountCount.
 * The connection settings come from the caller: Prepare copies them into the client, and SyncIdle
 * hands them to the idler or stops it. Both add the folder from FFolders, so a changed folder
 * takes effect at the next call of either. The idlers' signals are passed on with the account's
 * number.
 */
#include "TImapAccounts.h"

#include <QString>

namespace {

const QString ObjectName = QStringLiteral("imMain");

} // namespace

TMailProtocol ProtocolFromKey(const std::string& value)
{
    // Blanks around the value are ignored too, so " IMAP " still selects IMAP.
    return QString::fromStdString(value).trimmed().compare(QStringLiteral("imap"), Qt::CaseInsensitive) == 0
               ? TMailProtocol::Imap
               : TMailProtocol::Pop3;
}

std::string ProtocolKey(TMailProtocol protocol)
{
    return protocol == TMailProtocol::Imap ? "imap" : "pop3";
}

int DefaultPort(TMailProtocol protocol, bool implicitTls)
{
    if (protocol == TMailProtocol::Imap)
        return implicitTls ? TmsIMAPClient::ImapsPort : TmsIMAPClient::ImapPort;
    return implicitTls ? 995 : 110;
}

TImapAccounts::TImapAccounts(QObject* parent) : QObject(parent)
{
    // Of searches the owner's children for this name; without it each call would make another
    // object.
    setObjectName(ObjectName);
    for (int n = 1; n <= AccountCount; ++n) {
        FFolders[n] = "INBOX";
        auto* client = new TmsIMAPClient(this);
        // Client finds the object again by this name, as Idler does with its own; both kinds are
        // children and are deleted with this object.
        client->setObjectName(QString::fromStdString("imap" + AccountNN(n)));
        auto* idler = new TImapIdler(this);
        idler->setObjectName(QString::fromStdString("idle" + AccountNN(n)));
        connect(idler, &TImapIdler::NewMail, this, [this, n] { emit NewMail(n); });
        connect(idler, &TImapIdler::StateChanged, this, [this, n] { emit IdleChanged(n); });
    }
}

TImapAccounts& TImapAccounts::Of(QObject& owner)
{
    if (auto* accounts = owner.findChild<TImapAccounts*>(ObjectName, Qt::FindDirectChildrenOnly))
        return *accounts;
    return *new TImapAccounts(&owner);
}

void TImapAccounts::SetFolder(int account, const std::string& folder)
{
    FFolders[account] = folder.empty() ? std::string("INBOX") : folder.substr(0, TmsClientSocket::MaxTextLength);
}

TmsIMAPClient* TImapAccounts::Client(int account) const
{
    return findChild<TmsIMAPClient*>(QString::fromStdString("imap" + AccountNN(account)), Qt::FindDirectChildrenOnly);
}

TmsIMAPClient& TImapAccounts::Prepare(int account, const TmsClientSocket& settings, const std::string& user,
                                      const std::string& password)
{
    // The account must be from 1 to AccountCount, the numbers the constructor made clients for.
    TmsIMAPClient& client = *Client(account);
    client.SetHost(settings.Host());
    client.SetPort(settings.Port());
    client.SetTimeOut(settings.TimeOut());
    client.SetTlsMode(settings.TlsMode());
    client.SetCertFingerprint(settings.CertFingerprint());
    client.SetUserName(user);
    client.SetPassword(password);
    client.SetFolder(FFolders[account]);
    return client;
}

TImapIdler* TImapAccounts::Idler(int account) const
{
    return findChild<TImapIdler*>(QString::fromStdString("idle" + AccountNN(account)), Qt::FindDirectChildrenOnly);
}

void TImapAccounts::SyncIdle(int account, bool wanted, const TmsClientSocket& settings, const std::string& user,
                             const std::string& password)
{
    TImapIdler& idler = *Idler(account);
    // An account switched to POP3 loses its connection here even when the caller still passes
    // wanted as true.
    if (!wanted || !IsImap(account)) {
        idler.Stop();
        return;
    }
    idler.Start({settings.Host(), settings.Port(), settings.TlsMode(), settings.CertFingerprint(), user, password,
                 FFolders[account], settings.TimeOut()});
}

void TImapAccounts::ReconnectIdle()
{
    for (int n = 1; n <= AccountCount; ++n)
        Idler(n)->Reconnect();
}

void TImapAccounts::StopIdle()
{
    for (int n = 1; n <= AccountCount; ++n)
        Idler(n)->Stop();
}

QString TImapAccounts::DeliveryText(int account) const
{
    if (!IsImap(account))
        return {};
    return Idler(account)->Idling() ? QStringLiteral("push") : QStringLiteral("polled");
}
