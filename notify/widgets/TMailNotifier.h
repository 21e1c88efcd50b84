#pragma once

#include "TMailHeader.h"
#include "TNewMail.h"
#include "TSeenStore.h"

#include <QObject>

#include <map>

class TDesktopNotifier;
class TmsPOPClient;

// What is new in each account's mailbox and the desktop notification about it. A check calls ReadNewMail after its
// status exchange and Announce once the check has its result.
class TMailNotifier : public QObject {
    Q_OBJECT
public:
    explicit TMailNotifier(QObject* parent = nullptr, const QString& storeFolder = TSeenStore::DefaultFolder());

    // The notifier of the owner (its child of that name), made on first use.
    static TMailNotifier& Of(QObject& owner);

    // After a successful status exchange of the client: UIDL, then TOP for the newest new messages (at most
    // TNewMail::MostShown; the first refusal ends the asking). What it finds waits for Announce.
    // Throws what the client's ReadUniqueIds and ReadMessageHeader throw; then nothing is kept.
    void ReadNewMail(int account, TmsPOPClient& client);
    // Records what this account's last ReadNewMail saw and, when it found new messages (not on the account's first
    // check), shows the notification and emits Announced. Does nothing without a ReadNewMail since the last call.
    // Never throws: a store that cannot be written is reported on standard error.
    void Announce(int account, const QString& accountName);

    // The headers of the last finding of the account, newest first (for tests and the tooltip).
    std::vector<TMailHeader> Headers(int account) const
    {
        const auto found = FFound.find(account);
        return found == FFound.end() ? std::vector<TMailHeader>{} : found->second.Headers;
    }

signals:
    // A notification of `count` new messages of the account was shown.
    void Announced(int account, int count);
    // The user chose the notification's default action. The notification offers it only while this is connected.
    void Activated(int account);

private:
    struct Finding {
        bool Ready = false;
        TSeenAccount Key;
        TNewMail NewMail;
        bool First = false;
        // Nothing to write: the store holds what this check saw.
        bool Unchanged = false;
        std::vector<TMailHeader> Headers;
    };

    TSeenStore FStore;
    TDesktopNotifier* FDesktop;
    std::map<int, Finding> FFound;
};
