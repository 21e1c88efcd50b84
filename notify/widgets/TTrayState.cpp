/*
 * Keeps the tray icon in step with the accounts: changes in the table, new names and announcements
 * go through FAccounts and end in Refresh, which hands over the tooltip lines each time but
 * replaces the icon only when the badge count or the error flag differs from the last one shown.
 */
#include "TTrayState.h"

#include "TRxTrayIcon.h"
#include "TStatusTable.h"
#include "TTrayPicture.h"

#include <QEvent>
#include <QWidget>

TTrayState::TTrayState(TRxTrayIcon& icon, QIcon artwork, QObject* owner)
    : QObject(owner), FIcon(icon), FArtwork(std::move(artwork))
{
    setObjectName(QStringLiteral("tsMain"));
}

void TTrayState::Attach(const TStatusTable& table, QWidget& infoWindow)
{
    FAccounts.SetTable(&table);
    connect(&table, &TStatusTable::CellChanged, this, [this, &table](int row, int column) {
        // Table rows count from 0 and accounts from 1, so row 0 names account 1.
        if (column == TStatusTable::Accounts)
            FAccounts.SetName(row + 1, QString::fromStdString(table.Cell(row, column)));
        Refresh();
    });
    connect(&table, &QObject::destroyed, this, [this] { Refresh(); });
    if (FInfoWindow)
        FInfoWindow->removeEventFilter(this);
    FInfoWindow = &infoWindow;
    infoWindow.installEventFilter(this);
    Refresh();
}

void TTrayState::SetName(int account, const QString& name)
{
    FAccounts.SetName(account, name);
    Refresh();
}

void TTrayState::SetDisabled(bool value)
{
    FDisabled = value;
    // Forgets the picture last shown: whoever disabled the program may have set another, and an
    // unchanged count would otherwise keep Refresh from putting the still picture back.
    FShownBadge = -1;
    Refresh();
}

QIcon TTrayState::Picture() const
{
    return TTrayPicture::Decorate(FArtwork, FAccounts.Badge(), FAccounts.AnyFailed());
}

void TTrayState::AddAnnounced(int account, int count)
{
    if (account < 1 || account > AccountCount)
        return;
    FAccounts.AddAnnounced(account, count);
    Refresh();
}

void TTrayState::Looked()
{
    FAccounts.Looked();
    Refresh();
}

void TTrayState::Refresh()
{
    QStringList lines = FAccounts.Lines();
    if (FDisabled && !PausedText.isEmpty())
        lines.prepend(PausedText);
    FIcon.SetHintLines(lines);
    if (FDisabled)
        return;
    const int badge = FAccounts.Badge();
    const bool error = FAccounts.AnyFailed();
    if (badge == FShownBadge && error == FShownError)
        return;
    FShownBadge = badge;
    FShownError = error;
    FIcon.SetIcon(Picture());
}

bool TTrayState::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: returning false lets the window handle its own showing.
    if (watched == FInfoWindow && event->type() == QEvent::Show)
        Looked();
    return false;
}
