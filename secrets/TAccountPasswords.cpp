/*
 * Keeps, for each account number, whether its password belongs in the keyring and whether it has
 * arrived, and turns the keyring's callbacks into bounded waits. Fetch starts a read, whose answer
 * updates the account's entry and passes the password to FDeliver. Await joins that read or starts
 * another, while Store writes and then switches the account to the keyring or to the file. The
 * waits dispatch events, so other calls can change an entry meanwhile; the entry's generation
 * number lets late answers be recognised and dropped.
 */
#include "TAccountPasswords.h"

#include <QCoreApplication>

#include "Exceptions.h"
#include "TApplication.h"
#include "TTimer.h"

#include <optional>

using TOutcome = TKeyringReply::TOutcome;

TAccountPasswords::TAccountPasswords(std::unique_ptr<TKeyring> keyring, QObject* owner)
    : QObject(owner), FKeyring(std::move(keyring))
{
}

TAccountPasswords::~TAccountPasswords() = default;

void TAccountPasswords::SetKeyring(std::unique_ptr<TKeyring> keyring)
{
    FKeyring = std::move(keyring);
    for (auto& [account, entry] : FEntries) {
        // With the old keyring gone its read may never answer, so it no longer counts as running
        // and the next Await asks the new keyring.
        entry.Reading = false;
        ++entry.Generation;
    }
}

void TAccountPasswords::Fetch(int account, const std::string& key)
{
    TEntry& entry = FEntries[account];
    entry.InKeyring = true;
    entry.Key = key;
    // Await must wait for this key's password and not accept one that came for an earlier key.
    entry.HasPassword = false;
    entry.Reading = false;
    entry.LastReply = {};
    ++entry.Generation;
    StartRead(account);
}

void TAccountPasswords::UseFile(int account)
{
    TEntry& entry = FEntries[account];
    entry.InKeyring = false;
    entry.Key.clear();
    entry.Reading = false;
    ++entry.Generation;
}

bool TAccountPasswords::InKeyring(int account) const
{
    const auto found = FEntries.find(account);
    return found != FEntries.end() && found->second.InKeyring;
}

void TAccountPasswords::StartRead(int account)
{
    TEntry& entry = FEntries[account];
    entry.Reading = true;
    const unsigned generation = entry.Generation;
    FKeyring->Read(entry.Key, [this, account, generation](const TKeyringReply& reply) {
        TEntry& answered = FEntries[account];
        // When a read begins at generation 1 and a Store then raises the entry to 2, the answer
        // carrying 1 stops here, without clearing a Reading flag that may belong to a newer
        // request.
        if (answered.Generation != generation)
            return;
        answered.Reading = false;
        answered.LastReply = reply;
        // The entry keeps only the outcome and detail, for Await's messages; the secret goes to
        // FDeliver from the reply itself.
        answered.LastReply.Secret.clear();
        if (reply.Outcome != TOutcome::Done)
            return;
        answered.HasPassword = true;
        if (FDeliver)
            FDeliver(account, reply.Secret);
    });
}

bool TAccountPasswords::WaitFor(const std::function<bool()>& done, std::int32_t timeOut)
{
    // Counted as the sockets count their inactivity: one tick a second of dispatching, which also wakes the
    // sleeping wait; the wait ends on the timeOut-th tick (on the first when timeOut <= 0).
    std::int32_t left = timeOut;
    bool timedOut = false;
    TTimer tick;
    tick.SetInterval(1000);
    tick.SetOnTimer([&left, &timedOut](QObject*) {
        if (left > 0)
            --left;
        if (left <= 0)
            timedOut = true;
    });
    TApplication::CheckWaitsCancelled();
    while (!done()) {
        // Tested after done, so an answer arriving in the same pass as the last tick still counts.
        if (timedOut)
            return false;
        TApplication::WaitPass(true);
    }
    return true;
}

void TAccountPasswords::Await(int account, std::int32_t timeOut)
{
    if (!InKeyring(account) || FEntries[account].HasPassword)
        return;
    // A read that failed earlier has left Reading false and is asked again; a running one is
    // shared.
    if (!FEntries[account].Reading)
        StartRead(account);
    // The entry is looked up again on every pass: a handler run inside the wait may change the account.
    const bool answered = WaitFor(
        [this, account] {
            const TEntry& entry = FEntries[account];
            return !entry.InKeyring || entry.HasPassword || !entry.Reading;
        },
        timeOut);
    const TEntry& entry = FEntries[account];
    if (!entry.InKeyring || entry.HasPassword)
        return;
    // A time-out alone leaves Reading true, so a later Await goes on waiting for the same request.
    if (!answered)
        throw Exception("The keyring is locked");
    switch (entry.LastReply.Outcome) {
    case TOutcome::Locked:
        throw Exception("The keyring is locked");
    case TOutcome::NotFound:
        throw Exception("No password in the keyring for " + entry.Key);
    default:
        throw Exception("The keyring is not available: " + entry.LastReply.Detail);
    }
}

TAccountPasswords::TStored TAccountPasswords::Store(int account, const std::string& key, const std::string& password,
                                                    std::int32_t timeOut)
{
    // Whatever the keyring says, the password given here is the account's from now on: no older answer may
    // replace it.
    TEntry& before = FEntries[account];
    // Copied before the wait, since a handler run inside it may change the entry.
    const std::string previous = before.InKeyring ? before.Key : std::string();
    before.Reading = false;
    before.HasPassword = true;
    const unsigned generation = ++before.Generation;

    // Shared with the callback, which may run after Store has timed out and returned.
    auto reply = std::make_shared<std::optional<TKeyringReply>>();
    FKeyring->Write(key, password, [reply](const TKeyringReply& answer) { *reply = answer; });
    bool answered = false;
    bool closing = false;
    try {
        answered = WaitFor([reply] { return reply->has_value(); }, timeOut);
    } catch (const EWaitCancelled&) {
        // Closing: the password is not lost, it goes into the file as before.
        closing = true;
    }

    TEntry& entry = FEntries[account];
    // A second Store inside the wait has decided already.
    if (entry.Generation != generation)
        return {entry.InKeyring, std::string()};
    TStored stored;
    if (answered && (*reply)->Outcome == TOutcome::Done) {
        entry.InKeyring = true;
        entry.Key = key;
        // Moving from key A to B leaves A here for DropReplaced; storing under A again leaves
        // nothing, so the entry just written is not removed.
        entry.Replaced = previous == key ? std::string() : previous;
        stored.InKeyring = true;
        return stored;
    }
    entry.InKeyring = false;
    entry.Key.clear();
    entry.Replaced.clear();
    if (!FToldFile && !closing) {
        FToldFile = true;
        const std::string why = answered ? (*reply)->Detail : "the keyring did not answer";
        stored.Notice = QCoreApplication::translate("TAccountPasswords",
                                                    "No keyring could store the password (%1). It is kept in the "
                                                    "settings file.")
                            .arg(QString::fromStdString(why))
                            .toStdString();
    }
    return stored;
}

void TAccountPasswords::DropReplaced(int account)
{
    TEntry& entry = FEntries[account];
    const std::string replaced = std::move(entry.Replaced);
    // A moved-from string has no guaranteed content; clearing it makes a second call do nothing.
    entry.Replaced.clear();
    if (replaced.empty())
        return;
    for (const auto& [other, used] : FEntries) {
        if (used.InKeyring && used.Key == replaced)
            return;
    }
    FKeyring->Remove(replaced, [](const TKeyringReply&) {});
}
