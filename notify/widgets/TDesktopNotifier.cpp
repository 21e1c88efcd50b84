/*
 * Sends notifications over D-Bus as a small state machine driven by replies. Show parks the text
 * in the account's Next; Send takes it from there once the service has said whether it reads
 * markup, and Sent stores the returned id so that the account's next call replaces that
 * notification. An account has at most one Notify call under way, and FMarkup is shared by all
 * accounts: while it is empty, texts wait for the answer to GetCapabilities.
 */
#include "TDesktopNotifier.h"

#include "AppId.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

void TDesktopNotifier::Show(int account, const QString& summary, const QStringList& bodyLines, bool defaultAction,
                            const QString& category)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Clicks can only come for a notification that was shown: listening starts with the first, not at start-up.
    if (!FListening)
        FListening = bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(OnActionInvoked(uint, QString)));
    // Overwrites a text still waiting: of three quick calls, the first is sent, the second is
    // dropped and the third follows the first one's reply.
    FAccounts[account].Next = Pending{summary, bodyLines, defaultAction, category};
    if (!FMarkup)
        AskCapabilities();
    else
        Send(account);
}

void TDesktopNotifier::AskCapabilities()
{
    // One question is enough, as its answer sends what waits for every account.
    if (FAsking)
        return;
    FAsking = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        FAsking = false;
        const QDBusPendingReply<QStringList> reply = *answer;
        if (reply.isError()) {
            // No service: what waited is dropped, and the next notification asks again.
            for (auto& [number, account] : FAccounts)
                account.Next.reset();
            return;
        }
        FMarkup = reply.value().contains(QStringLiteral("body-markup"));
        // Accounts with nothing waiting are passed over by Send itself.
        for (auto& [number, account] : FAccounts)
            Send(number);
    });
}

void TDesktopNotifier::Send(int number)
{
    Account& account = FAccounts[number];
    if (account.Sending || !account.Next)
        return;
    // Copied out before Next is cleared, which frees the place for a text that arrives during the
    // call.
    const Pending next = *account.Next;
    account.Next.reset();
    account.Sending = true;
    QStringList lines = next.BodyLines;
    // Escaped only for a service that reads markup; another would show an ampersand as its entity.
    if (FMarkup.value_or(false))
        for (QString& line : lines)
            line = line.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(AppId));
    hints.insert(QStringLiteral("category"), next.Category);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The service checks the argument types, so the id stays a uint and the timeout a 32-bit
    // integer. Id 0 asks for a new notification, and -1 leaves the timeout to the service.
    call << QStringLiteral("Corvanta") << account.Id << QString::fromLatin1(AppId) << next.Summary
         << lines.join(QLatin1Char('\n'))
         << (next.DefaultAction ? QStringList{DefaultAction, tr("Open")} : QStringList{}) << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, number](QDBusPendingCallWatcher* answer) { Sent(number, answer); });
}

void TDesktopNotifier::Sent(int number, QDBusPendingCallWatcher* answer)
{
    answer->deleteLater();
    Account& account = FAccounts[number];
    // Cleared before the Send below, which would otherwise return at once and leave the text
    // waiting.
    account.Sending = false;
    const QDBusPendingReply<uint> reply = *answer;
    if (!reply.isError())
        account.Id = reply.value();
    else
        FMarkup.reset(); // the service may have gone: ask again with the next one
    if (account.Next) {
        // FMarkup may also be empty because another account's call failed in the meantime.
        if (FMarkup)
            Send(number);
        else
            AskCapabilities();
    }
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    // Id 0 marks accounts that have no notification yet and must not match them. The signal also
    // reports other programs' notifications, whose ids are sorted out by the comparison below.
    if (action != DefaultAction || id == 0)
        return;
    for (const auto& [number, account] : FAccounts)
        if (account.Id == id)
            emit DefaultActionInvoked(number);
}
