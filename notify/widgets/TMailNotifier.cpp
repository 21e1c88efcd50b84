/*
 * Compares a mailbox with what its last check saw and announces the difference. Find or FindImap
 * produces a finding, Keep holds it, and Announce writes the new state to the store, puts it in
 * the FSeen cache and shows the notification if there is new mail. Until Announce runs, the
 * remembered state stays as it was, so a check that breaks off before then leaves its messages new
 * for the next one.
 */
#include "TMailNotifier.h"

#include "TDesktopNotifier.h"
#include "TNotificationText.h"

#include <QMetaMethod>

#include <cstdio>
#include <limits>

namespace {

const QString ObjectName = QStringLiteral("MailNotifier");

} // namespace

TMailNotifier::TMailNotifier(QObject* parent, const QString& storeFolder)
    : QObject(parent), FStore(storeFolder), FDesktop(new TDesktopNotifier(this))
{
    // Of() finds the notifier by this name.
    setObjectName(ObjectName);
    connect(FDesktop, &TDesktopNotifier::DefaultActionInvoked, this, &TMailNotifier::Activated);
}

TMailNotifier& TMailNotifier::Of(QObject& owner)
{
    if (auto* notifier = owner.findChild<TMailNotifier*>(ObjectName, Qt::FindDirectChildrenOnly))
        return *notifier;
    return *new TMailNotifier(&owner);
}

TMailNotifier::TFinding TMailNotifier::Find(int account, const TSeenAccount& key, std::int64_t count,
                                            const std::optional<std::vector<TListedId>>& ids)
{
    // Cleared first, so that if this check never reaches Keep, Announce has no older finding to
    // show.
    FFound[account] = TKept{};
    TFinding found;
    found.Key = key;
    const std::optional<TSeenState>& seen = Seen(account, key);
    found.NewMail = FindNewMail(seen, count, ids);
    found.First = !seen.has_value();
    // An empty optional equals no state, so a first check is always written.
    found.Unchanged = seen == found.NewMail.Seen;
    return found;
}

TMailNotifier::TFinding TMailNotifier::FindImap(int account, const TSeenAccount& key, std::int64_t count,
                                                const TImapMark& now, std::optional<std::uint32_t>& firstNewUid)
{
    FFound[account] = TKept{};
    TFinding found;
    found.Key = key;
    const std::optional<TSeenState>& seen = Seen(account, key);
    firstNewUid = FirstNewImapUid(seen, now);
    found.NewMail.Seen.Count = count;
    found.NewMail.Seen.Imap = KeptImapMark(seen, now);
    // Also true after the folder was numbered anew: Announce then records the new mark and shows
    // nothing.
    found.First = !firstNewUid.has_value();
    found.Unchanged = seen == found.NewMail.Seen;
    return found;
}

const std::optional<TSeenState>& TMailNotifier::Seen(int account, const TSeenAccount& key)
{
    TSeenCache& cached = FSeen[account];
    if (!cached.Loaded || !(cached.Key == key)) {
        cached.Key = key;
        // A missing entry is remembered too, as an empty State with Loaded set, so the file is not
        // looked for at each check.
        cached.State = FStore.Load(key);
        cached.Loaded = true;
    }
    return cached.State;
}

void TMailNotifier::Keep(int account, TFinding finding)
{
    FFound[account] = TKept{true, std::move(finding)};
}

void TMailNotifier::SetReadFailure(int account, const QString& failure)
{
    if (FReadFailures[account] == failure)
        return;
    FReadFailures[account] = failure;
    emit ReadFailureChanged(account);
}

void TMailNotifier::Announce(int account, const QString& accountName)
{
    TKept& kept = FFound[account];
    if (!kept.Ready)
        return;
    // A second Announce finds nothing ready, while the finding itself stays for Headers().
    kept.Ready = false;
    TFinding& found = kept.Finding;
    try {
        // Must come before the state is moved into the cache below.
        if (!found.Unchanged)
            FStore.Save(found.Key, found.NewMail.Seen);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvanta: %s\n", error.what());
    }
    // What this check saw is what the next one compares with, also when the file could not be written.
    FSeen[account] = TSeenCache{found.Key, std::move(found.NewMail.Seen), true};
    found.NewMail.Seen = {};
    // Tested only after the state was recorded, since a first check has to leave something to
    // compare with.
    if (found.First || found.NewMail.Count == 0)
        return;
    TNotificationText text = MakeNotificationText(accountName, found.NewMail.Count, found.Headers);
    if (!found.HeaderFailure.isEmpty())
        text.Lines << tr("(headers not read: %1)").arg(found.HeaderFailure);
    const bool handled = isSignalConnected(QMetaMethod::fromSignal(&TMailNotifier::Activated));
    FDesktop->Show(account, text.Summary, text.Lines, handled);
    // The signal carries an int, so a count of 3000000000 is passed on as 2147483647.
    emit Announced(account,
                   static_cast<int>(std::min<std::int64_t>(found.NewMail.Count, std::numeric_limits<int>::max())));
}
