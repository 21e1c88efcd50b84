#include "TRxTrayIcon.h"

#include "TApplication.h"
#include "TExportedMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

TRxTrayIcon::TRxTrayIcon(QObject* owner) : QObject(owner)
{
    FAnimation.setInterval(FInterval);
    connect(&FAnimation, &QTimer::timeout, this, [this] { NextFrame(); });
    connect(&FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        TApplication::Guard([&] {
            // Qt reports whole gestures for a StatusNotifierItem host. An embedded icon reaches here only when its
            // press was not taken as ours (see eventFilter); it is then the press and release it stands for.
            if (ShownByHost())
                Activate(reason);
            else
                EmbeddedActivation(reason);
        });
    });
    // The X11 tray's icon widget is made and remade by Qt (also when the tray host restarts), so its mouse events
    // are taken at the application.
    if (qApp != nullptr)
        qApp->installEventFilter(this);
}

TRxTrayIcon::~TRxTrayIcon()
{
    FAnimation.stop();
    FTray.setContextMenu(nullptr);
    FTray.hide();
}

void TRxTrayIcon::SetHostMenu(QMenu* menu)
{
    if (menu == nullptr) {
        FTray.setContextMenu(nullptr);
        FHostMenu.reset();
        return;
    }
    if (!FHostMenu) {
        FHostMenu = std::make_unique<TExportedMenu>();
        FHostMenu->setObjectName(QStringLiteral("HostMenu"));
        // A StatusNotifierItem host asks for it through dbusmenu's AboutToShow before it draws the menu.
        connect(FHostMenu.get(), &QMenu::aboutToShow, this,
                [this] { TApplication::Guard([this] { HostMenuAboutToShow(); }); });
    }
    FHostMenu->SetSource(menu);
    // With a StatusNotifierItem host Qt exports the menu over dbusmenu, and gives it a platform menu for that at
    // once. An XEmbed tray has no use for it: Qt is left without a menu there, so it can never open one itself.
    FTray.setContextMenu(FHostMenu.get());
    if (FHostMenu->platformMenu() == nullptr)
        FTray.setContextMenu(nullptr);
}

bool TRxTrayIcon::HostMenuEnabled() const
{
    return FHostMenu && FHostMenu->ItemsEnabled();
}

void TRxTrayIcon::SetHostMenuEnabled(bool value)
{
    if (FHostMenu)
        FHostMenu->SetItemsEnabled(value);
}

bool TRxTrayIcon::ShownByHost() const
{
    return FActive && FTray.contextMenu() != nullptr;
}

void TRxTrayIcon::HostMenuAboutToShow()
{
    if (OnMouseDown)
        OnMouseDown(this, TMouseButton::Right);
    SetHostMenuEnabled(FPopupMenu != nullptr);
    if (!FPopupMenu && OnClick)
        OnClick(this, TMouseButton::Right);
}

void TRxTrayIcon::SetActive(bool value)
{
    FActive = value;
    FPressed = 0;
    FTray.setVisible(value);
}

void TRxTrayIcon::SetHint(const QString& value)
{
    FHint = value;
    FTray.setToolTip(ToolTip());
}

void TRxTrayIcon::SetHintLines(const QStringList& lines)
{
    FHintLines = lines;
    FTray.setToolTip(ToolTip());
}

QString TRxTrayIcon::ToolTip() const
{
    QStringList lines{FHint.left(MaxHintLength)};
    lines += FHintLines;
    return lines.join(QLatin1Char('\n'));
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
    else if (FAnimated && FFrame >= FIcons.size())
        FFrame = 0;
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

void TRxTrayIcon::ShowPopup(const QPoint& globalPos)
{
    FPopupMenu->popup(globalPos);
}

void TRxTrayIcon::MousePress(TMouseButton button, const QPoint&)
{
    FPressed |= Bit(button);
    if (OnMouseDown)
        OnMouseDown(this, button);
}

void TRxTrayIcon::MouseRelease(TMouseButton button, const QPoint& globalPos)
{
    if ((FPressed & Bit(button)) == 0)
        return;
    FPressed &= ~Bit(button);
    switch (button) {
    case TMouseButton::Left:
        if (OnClick)
            OnClick(this, button);
        break;
    case TMouseButton::Right:
        if (FPopupMenu && CanPopUpMenus())
            ShowPopup(globalPos);
        else if (OnClick)
            OnClick(this, button);
        break;
    case TMouseButton::Middle:
        break;
    }
}

void TRxTrayIcon::MouseDoubleClick(TMouseButton button, const QPoint& globalPos)
{
    MousePress(button, globalPos);
    if (button != TMouseButton::Left)
        return;
    if (FPopupMenu && FPopupMenu->defaultAction() != nullptr)
        FPopupMenu->defaultAction()->trigger();
    else if (OnDblClick)
        OnDblClick(this);
}

bool TRxTrayIcon::CanPopUpMenus()
{
    // A Wayland client neither knows where the pointer is outside its own windows nor can place a window of its own
    // beside the icon: a menu popped up there without a parent becomes an ordinary window, which a tiling
    // compositor spreads over the whole screen. The host draws the exported menu instead.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TRxTrayIcon::Activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        PrimaryActivate();
        break;
    case QSystemTrayIcon::Context: {
        const QPoint pos = PointerPos();
        MousePress(TMouseButton::Right, pos);
        MouseRelease(TMouseButton::Right, pos);
        break;
    }
    case QSystemTrayIcon::MiddleClick: {
        const QPoint pos = PointerPos();
        MousePress(TMouseButton::Middle, pos);
        MouseRelease(TMouseButton::Middle, pos);
        break;
    }
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TRxTrayIcon::EmbeddedActivation(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Unknown)
        return;
    const QPoint pos = PointerPos();
    const TMouseButton button = reason == QSystemTrayIcon::Context       ? TMouseButton::Right
                                : reason == QSystemTrayIcon::MiddleClick ? TMouseButton::Middle
                                                                         : TMouseButton::Left;
    if (reason == QSystemTrayIcon::DoubleClick)
        MouseDoubleClick(button, pos);
    else
        MousePress(button, pos);
    MouseRelease(button, pos);
}

void TRxTrayIcon::PrimaryActivate()
{
    // Hosts send one Activate for a double-click (GNOME), one per click (Xfce, Plasma, LXQt) or one per click and
    // one more for the double-click (waybar): the first of them acts.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (FLastActivation.isValid() && FLastActivation.elapsed() < interval)
        return;
    FLastActivation.start();
    if (OnMouseDown)
        OnMouseDown(this, TMouseButton::Left);
    if (FPopupMenu && FPopupMenu->defaultAction() != nullptr)
        FPopupMenu->defaultAction()->trigger();
    else if (OnDblClick)
        OnDblClick(this);
}

QPoint TRxTrayIcon::PointerPos()
{
    // Only a menu opened here needs the position.
    return CanPopUpMenus() ? QCursor::pos() : QPoint();
}

bool TRxTrayIcon::IsOwnIconWidget(QObject* watched) const
{
    // Qt's X11 tray icon is a private widget class; of several tray icons, ours is the one at our geometry.
    if (!FActive || !watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys"))
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) == FTray.geometry();
}

bool TRxTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    if (!IsOwnIconWidget(watched))
        return false;

    const auto* mouse = static_cast<const QMouseEvent*>(event);
    TMouseButton button;
    switch (mouse->button()) {
    case Qt::LeftButton:
        button = TMouseButton::Left;
        break;
    case Qt::RightButton:
        button = TMouseButton::Right;
        break;
    case Qt::MiddleButton:
        button = TMouseButton::Middle;
        break;
    default:
        return true;
    }
    const QPoint pos = mouse->globalPosition().toPoint();
    // Taken here, so Qt neither reports an activation nor opens a menu of its own.
    TApplication::Guard([&] {
        if (type == QEvent::MouseButtonPress)
            MousePress(button, pos);
        else if (type == QEvent::MouseButtonRelease)
            MouseRelease(button, pos);
        else
            MouseDoubleClick(button, pos);
    });
    return true;
}
