#include "TMailNotifier.h"

#include "TDesktopNotifier.h"
#include "TNotificationText.h"
#include "TmsPOPClient.h"

#include <QMetaMethod>

#include <cstdio>
#include <limits>

namespace {

const QString ObjectName = QStringLiteral("MailNotifier");

} // namespace

TMailNotifier::TMailNotifier(QObject* parent, const QString& storeFolder)
    : QObject(parent), FStore(storeFolder), FDesktop(new TDesktopNotifier(this))
{
    setObjectName(ObjectName);
    connect(FDesktop, &TDesktopNotifier::DefaultActionInvoked, this, &TMailNotifier::Activated);
}

TMailNotifier& TMailNotifier::Of(QObject& owner)
{
    if (auto* notifier = owner.findChild<TMailNotifier*>(ObjectName, Qt::FindDirectChildrenOnly))
        return *notifier;
    return *new TMailNotifier(&owner);
}

void TMailNotifier::ReadNewMail(int account, TmsPOPClient& client)
{
    Finding& found = FFound[account];
    found = Finding{};
    found.Key = {client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()};
    const std::optional<TSeenState> seen = FStore.Load(found.Key);
    std::optional<std::vector<TmsUniqueId>> ids(std::in_place);
    if (!client.ReadUniqueIds(*ids))
        ids.reset();
    TNewMail newMail = FindNewMail(seen, client.MessageCount(), ids);
    for (const std::int64_t number : newMail.Newest) {
        std::string header;
        if (!client.ReadMessageHeader(number, header))
            break;
        found.Headers.push_back(DecodeMailHeader(header));
    }
    found.First = !seen.has_value();
    found.Unchanged = seen == newMail.Seen;
    found.NewMail = std::move(newMail);
    found.Ready = true;
}

void TMailNotifier::Announce(int account, const QString& accountName)
{
    Finding& found = FFound[account];
    if (!found.Ready)
        return;
    found.Ready = false;
    try {
        if (!found.Unchanged)
            FStore.Save(found.Key, found.NewMail.Seen);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvanta: %s\n", error.what());
    }
    if (found.First || found.NewMail.Count == 0)
        return;
    const TNotificationText text = MakeNotificationText(accountName, found.NewMail.Count, found.Headers);
    const bool handled = isSignalConnected(QMetaMethod::fromSignal(&TMailNotifier::Activated));
    FDesktop->Show(account, text.Summary, text.Lines, handled);
    emit Announced(account,
                   static_cast<int>(std::min<std::int64_t>(found.NewMail.Count, std::numeric_limits<int>::max())));
}
