#pragma once

#include "AccountArray.h"
#include "TMailHeader.h"
#include "TNewMail.h"
#include "TSeenStore.h"

#include <QObject>

#include <map>

class TDesktopNotifier;

// What is new in each account's mailbox and the desktop notification about it. After its status exchange a check
// asks Find what is new, reads the headers Find names into the finding, hands it to Keep, and calls Announce once
// the check has its result.
class TMailNotifier : public QObject {
    Q_OBJECT
public:
    // What one check of an account found.
    struct TFinding {
        TSeenAccount Key;
        TNewMail NewMail;
        // The account's first check: nothing is new, what is there is recorded.
        bool First = false;
        // Nothing to write: the store holds what this check saw.
        bool Unchanged = false;
        // The decoded headers of NewMail.Newest, in that order; the reader may stop early.
        std::vector<TMailHeader> Headers;
        // Why the reading of the headers stopped early (the error that ended the session); empty when it did not.
        QString HeaderFailure;
    };

    explicit TMailNotifier(QObject* parent = nullptr, const QString& storeFolder = TSeenStore::DefaultFolder());

    // The notifier of the owner (its child of that name), made on first use.
    static TMailNotifier& Of(QObject& owner);

    // What is new in the account's mailbox from STAT's count and the UIDL listing (none when the server has none),
    // against what the store kept of the last check. Drops what an earlier Find of the account left unannounced.
    TFinding Find(int account, const TSeenAccount& key, std::int64_t count,
                  const std::optional<std::vector<TListedId>>& ids);
    // The same for an IMAP folder, from where it stands now (its UIDVALIDITY and UIDNEXT): firstNewUid is where the
    // new messages begin, none on the folder's first check or after it was numbered anew, when nothing is new. The
    // reader counts the unseen messages from there into NewMail.Count and reads their headers.
    TFinding FindImap(int account, const TSeenAccount& key, std::int64_t count, const TImapMark& now,
                      std::optional<std::uint32_t>& firstNewUid);
    // The finding of the account's check, complete with its headers; it waits for Announce.
    void Keep(int account, TFinding finding);
    // Forgets what an earlier Find or Keep of the account left unannounced: this check found nothing to tell.
    void Drop(int account) { FFound[account] = TKept{}; }
    // Records what this account's last kept finding saw and, when it found new messages (not on the account's first
    // check), shows the notification and emits Announced. Does nothing without a Keep since the last call.
    // Never throws: a store that cannot be written is reported on standard error.
    void Announce(int account, const QString& accountName);

    // Why the last check of the account could not read what is new after its status (the listing or a header
    // failed); empty when it could. The check's counts stand all the same.
    const QString& ReadFailure(int account) const { return FReadFailures[account]; }
    void SetReadFailure(int account, const QString& failure);

    // The headers of the last finding of the account, newest first (for tests and the tooltip).
    std::vector<TMailHeader> Headers(int account) const
    {
        const auto found = FFound.find(account);
        return found == FFound.end() ? std::vector<TMailHeader>{} : found->second.Finding.Headers;
    }

signals:
    // A notification of `count` new messages of the account was shown.
    void Announced(int account, int count);
    // The user chose the notification's default action. The notification offers it only while this is connected.
    void Activated(int account);
    // ReadFailure of the account changed.
    void ReadFailureChanged(int account);

private:
    struct TKept {
        bool Ready = false;
        TFinding Finding;
    };

    TSeenStore FStore;
    TDesktopNotifier* FDesktop;
    // What the store holds for an account, read once and then kept as each check leaves it.
    struct TSeenCache {
        TSeenAccount Key;
        std::optional<TSeenState> State;
        bool Loaded = false;
    };
    // The account's last seen state: from the file on the first use (or after the account's server, port or user
    // changed), from memory after that.
    const std::optional<TSeenState>& Seen(int account, const TSeenAccount& key);

    std::map<int, TKept> FFound;
    std::map<int, TSeenCache> FSeen;
    TAccountArray<QString> FReadFailures;
};
