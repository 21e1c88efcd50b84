#pragma once

#include "AccountArray.h"
#include "TImapIdler.h"
#include "TmsIMAPClient.h"

#include <QObject>

#include <string>

// The protocol an account is checked with; POP3 unless the account says otherwise.
enum class TMailProtocol { Pop3, Imap };

// As the configuration file keeps it: "imap" (in any case) is IMAP, anything else, a missing key included, POP3.
TMailProtocol ProtocolFromKey(const std::string& value);
std::string ProtocolKey(TMailProtocol protocol);
// The usual port of a protocol with or without TLS from the first byte: 110, 995, 143, 993.
int DefaultPort(TMailProtocol protocol, bool implicitTls);

// What an IMAP account has beyond the settings every account has (which the account's POP3 client holds): the
// protocol, the folder, and its IMAP client "imapNN", which takes the account's settings at each check. The main
// form's child "imMain".
class TImapAccounts : public QObject {
    Q_OBJECT
public:
    explicit TImapAccounts(QObject* parent = nullptr);

    // The accounts of the owner (its child of that name), made on first use.
    static TImapAccounts& Of(QObject& owner);

    TMailProtocol Protocol(int account) const { return FProtocols[account]; }
    void SetProtocol(int account, TMailProtocol protocol) { FProtocols[account] = protocol; }
    bool IsImap(int account) const { return FProtocols[account] == TMailProtocol::Imap; }
    // The folder checked; "INBOX" unless set.
    const std::string& Folder(int account) const { return FFolders[account]; }
    void SetFolder(int account, const std::string& folder);

    TmsIMAPClient* Client(int account) const;
    // The account's IMAP client with the account's current settings, ready for a check.
    TmsIMAPClient& Prepare(int account, const TmsClientSocket& settings, const std::string& user,
                           const std::string& password);

    // The account's IDLE connection "idleNN".
    TImapIdler* Idler(int account) const;
    // Keeps the account's IDLE connection open with its current settings while `wanted` (an active IMAP account
    // with its password, the program running); closes it otherwise. The same settings again change nothing.
    void SyncIdle(int account, bool wanted, const TmsClientSocket& settings, const std::string& user,
                  const std::string& password);
    // After a resume or a network change: every connection that should idle and does not is opened now.
    void ReconnectIdle();
    // Closes every IDLE connection at once (the program's exit).
    void StopIdle();
    // What the tooltip says of the account: "push" while it idles, "polled" for an IMAP account that does not;
    // empty for POP3.
    QString DeliveryText(int account) const;

signals:
    // The account's server told of new mail through IDLE.
    void NewMail(int account);
    // An IDLE connection began or ended idling.
    void IdleChanged(int account);

private:
    TAccountArray<TMailProtocol> FProtocols{};
    TAccountArray<std::string> FFolders;
};
