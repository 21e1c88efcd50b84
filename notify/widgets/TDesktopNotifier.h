#pragma once

#include "TNotificationText.h"

#include <QObject>

#include <map>
#include <optional>

class QDBusPendingCallWatcher;

// The desktop's notification service (org.freedesktop.Notifications on the session bus), one notification per
// account, each replacing the account's last. Every call is asynchronous: without a bus or a service nothing shows,
// nothing fails and nothing waits.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent = nullptr);

    // Shows the text, in place of the account's last notification while that is known to the service; with
    // defaultAction the notification offers the action "default" (a click on it, on most desktops).
    // category: the "category" hint that tells the service what kind of event this is, such as "email.arrived".
    void Show(int account, const QString& summary, const QStringList& bodyLines, bool defaultAction,
              const QString& category = QStringLiteral("email.arrived"));

signals:
    // The user chose the default action of the account's notification.
    void DefaultActionInvoked(int account);

private slots:
    void OnActionInvoked(uint id, const QString& action);

private:
    struct Pending {
        QString Summary;
        QStringList BodyLines;
        bool DefaultAction = false;
        QString Category;
    };
    struct Account {
        uint Id = 0;
        // A Notify call is on its way: the next one must wait for its id to replace it.
        bool Sending = false;
        std::optional<Pending> Next;
    };

    void AskCapabilities();
    void Send(int account);
    void Sent(int account, QDBusPendingCallWatcher* call);

    std::map<int, Account> FAccounts;
    // Whether the service reads bodies as markup; none until its answer came.
    std::optional<bool> FMarkup;
    bool FAsking = false;
    bool FListening = false;
};
