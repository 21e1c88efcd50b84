#pragma once

#include "TTrayAccounts.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

class QWidget;
class TRxTrayIcon;
class TStatusTable;

// Keeps the tray icon's still picture and tooltip lines in step with the accounts: the badge of announced
// messages, the error mark and a line per active account. Follows the status table's changes; the window that
// shows the table counts as the user looking when it opens. The animation is left alone, and while the program is
// disabled its picture is left to whoever disabled it.
class TTrayState : public QObject {
    Q_OBJECT
public:
    // `artwork` is the still picture without badge or mark.
    TTrayState(TRxTrayIcon& icon, QIcon artwork, QObject* owner = nullptr);

    // The status table and the window that shows it.
    void Attach(const TStatusTable& table, QWidget& infoWindow);

    TTrayAccounts& Accounts() { return FAccounts; }
    const TTrayAccounts& Accounts() const { return FAccounts; }
    void SetName(int account, const QString& name);

    bool Disabled() const { return FDisabled; }
    // The first of the lines while disabled, when set.
    QString PausedText;
    // Enabling again shows the still picture as it stands.
    void SetDisabled(bool value);
    // The still picture as it stands: the artwork with the badge and the mark.
    QIcon Picture() const;

public slots:
    // A notification announced `count` new messages of the account.
    void AddAnnounced(int account, int count);
    // The user looked (opened Mailbox Info, acted on a notification): the badge goes.
    void Looked();
    // Makes picture and lines anew; for whoever feeds Accounts().ExtraText when its text changes.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TRxTrayIcon& FIcon;
    QIcon FArtwork;
    TTrayAccounts FAccounts;
    QPointer<QWidget> FInfoWindow;
    bool FDisabled = false;
    // What the still picture shows, so that a change of the lines alone leaves the picture as it is.
    int FShownBadge = -1;
    bool FShownError = false;
};
