#include "TRxTrayIcon.h"

#include "TApplication.h"

#include <QCursor>
#include <QMenu>

TRxTrayIcon::TRxTrayIcon(QObject* owner) : QObject(owner)
{
    FAnimation.setInterval(FInterval);
    connect(&FAnimation, &QTimer::timeout, this, [this] { NextFrame(); });
    connect(&FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { TApplication::Guard([&] { Activate(reason); }); });
}

TRxTrayIcon::~TRxTrayIcon()
{
    FAnimation.stop();
    FTray.hide();
}

void TRxTrayIcon::SetActive(bool value)
{
    FActive = value;
    FTray.setVisible(value);
}

void TRxTrayIcon::SetHint(const QString& value)
{
    FHint = value;
    FTray.setToolTip(value.left(MaxHintLength));
}

void TRxTrayIcon::SetIcon(const QIcon& value)
{
    FIcon = value;
    if (FFrame < 0)
        ShowPicture(FIcon);
}

void TRxTrayIcon::SetIcons(const QList<QIcon>& frames)
{
    FIcons = frames;
    if (FAnimated && FIcons.isEmpty())
        SetAnimated(false);
}

void TRxTrayIcon::SetInterval(int milliseconds)
{
    FInterval = milliseconds;
    FAnimation.setInterval(milliseconds);
}

void TRxTrayIcon::SetAnimated(bool value)
{
    if (value == FAnimated)
        return;
    FAnimated = value && !FIcons.isEmpty();
    if (FAnimated) {
        FFrame = 0;
        ShowPicture(FIcons.at(0));
        FAnimation.start();
    } else {
        FAnimation.stop();
        FFrame = -1;
        ShowPicture(FIcon);
    }
}

QIcon TRxTrayIcon::ShownIcon() const
{
    return FFrame < 0 ? FIcon : FIcons.value(FFrame);
}

void TRxTrayIcon::NextFrame()
{
    if (!FAnimated || FIcons.isEmpty())
        return;
    FFrame = (FFrame + 1) % static_cast<int>(FIcons.size());
    ShowPicture(FIcons.at(FFrame));
}

void TRxTrayIcon::ShowPicture(const QIcon& picture)
{
    FTray.setIcon(picture);
}

void TRxTrayIcon::Activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (OnMouseDown)
            OnMouseDown(this, TMouseButton::Left);
        if (OnClick)
            OnClick(this, TMouseButton::Left);
        break;
    case QSystemTrayIcon::DoubleClick:
        if (OnMouseDown)
            OnMouseDown(this, TMouseButton::Left);
        if (OnDblClick)
            OnDblClick(this);
        break;
    case QSystemTrayIcon::Context:
        if (OnMouseDown)
            OnMouseDown(this, TMouseButton::Right);
        if (FPopupMenu)
            FPopupMenu->popup(QCursor::pos());
        else if (OnClick)
            OnClick(this, TMouseButton::Right);
        break;
    case QSystemTrayIcon::MiddleClick:
        if (OnMouseDown)
            OnMouseDown(this, TMouseButton::Middle);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}
