#pragma once

#include "TrayHint.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class TExportedMenu;

// The notification-area icon: a still picture, an animation, a hint and a pop-up menu, over QSystemTrayIcon.
//
// Mouse rules: OnMouseDown on every button press over the icon; the release of the left button after a press on
// the icon raises OnClick; the release of the right button opens PopupMenu at the pointer when one is set, else
// raises OnClick; a left double-click raises OnDblClick. Whoever sets PopupMenu in OnMouseDown therefore decides
// whether the right button's release opens the menu.
//
// Two kinds of tray host show the icon. In an X11 (XEmbed) tray the icon is a widget of this process: its press,
// release and double-click events are taken before Qt sees them, so the rules above hold exactly and Qt never opens
// a menu of its own. A StatusNotifierItem host (D-Bus) draws the icon and the menu itself and reports whole
// gestures: Activate (a click or a double-click, sent one to three times per gesture), SecondaryActivate (middle
// click) and, from a few hosts, ContextMenu. Such a host is given HostMenu, a copy of the menu set with
// SetHostMenu, and asks before it shows it: that request counts as the right button's press (OnMouseDown), and the
// copy's items act only when PopupMenu is then set; otherwise OnClick follows, as for a right click that opened no
// menu. Activate counts as a double-click; the further calls of the same gesture, within the desktop's
// double-click interval, are dropped.
class TRxTrayIcon : public QObject {
    Q_OBJECT
public:
    enum class TMouseButton { Left, Right, Middle };
    using TMouseEvent = std::function<void(QObject* sender, TMouseButton button)>;
    using TNotifyEvent = std::function<void(QObject* sender)>;

    // The longest hint the notification area shows.
    static constexpr int MaxHintLength = TrayHintLength;

    explicit TRxTrayIcon(QObject* owner = nullptr);
    ~TRxTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    QString Hint() const { return FHint; }
    // Shows at most MaxHintLength characters of the hint; Hint() keeps the whole text.
    void SetHint(const QString& value);
    // Lines shown under the hint, each as given (whoever sets them keeps them short).
    QStringList HintLines() const { return FHintLines; }
    void SetHintLines(const QStringList& lines);
    // What the notification area shows when the pointer rests on the icon: the hint's first MaxHintLength
    // characters, then the hint lines.
    QString ToolTip() const;

    // The still picture; assigning copies it.
    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& value);

    // The animation frames, shown in turn from the first, Interval milliseconds each, then from the first again.
    const QList<QIcon>& Icons() const { return FIcons; }
    void SetIcons(const QList<QIcon>& frames);
    int Interval() const { return FInterval; }
    void SetInterval(int milliseconds);

    bool Animated() const { return FAnimated; }
    // True: the first frame at once, then the next one every Interval. False: the still picture again. No timer
    // runs while the animation is off.
    void SetAnimated(bool value);
    // Index of the frame shown, or -1 while the still picture is shown.
    int CurrentFrame() const { return FFrame; }
    // The picture the notification area shows now.
    QIcon ShownIcon() const;

    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    // The menu whose copy a StatusNotifierItem host shows (nullptr: none). The copy follows the menu's items as they
    // change; an XEmbed tray never shows it.
    void SetHostMenu(QMenu* menu);
    // The copy given to Qt, which exports it over dbusmenu.
    TExportedMenu* HostMenu() const { return FHostMenu.get(); }
    // Whether the copy's items act; the handler of OnMouseDown decides through PopupMenu whenever a host asks, and
    // the owner may say so beforehand (when the answer changes) so that a host that has read the menu shows it right.
    bool HostMenuEnabled() const;
    void SetHostMenuEnabled(bool value);
    // True when the icon is published to a StatusNotifierItem host (Qt exports the menu), false in an XEmbed tray
    // or while no tray is there.
    bool ShownByHost() const;

    TMouseEvent OnMouseDown;
    TMouseEvent OnClick;
    TNotifyEvent OnDblClick;

    // Mouse input over the icon (globalPos: where the pointer is, for the menu). Also how tests work the icon.
    void MousePress(TMouseButton button, const QPoint& globalPos);
    void MouseRelease(TMouseButton button, const QPoint& globalPos);
    // The second press of a double-click: a press, then OnDblClick for the left button.
    void MouseDoubleClick(TMouseButton button, const QPoint& globalPos);

    // A gesture reported by a StatusNotifierItem host. Trigger (its Activate) and DoubleClick: a left double-click
    // (OnMouseDown, then OnDblClick), once for all the calls of one gesture; Context: a right click (the menu at the
    // pointer, or OnClick; under Wayland always OnClick); MiddleClick: a middle click.
    void Activate(QSystemTrayIcon::ActivationReason reason);
    // The host is about to show its copy of the menu: OnMouseDown for the right button, then the copy acts when
    // PopupMenu is set, else OnClick. Raised by the copy's aboutToShow.
    void HostMenuAboutToShow();

    QSystemTrayIcon* NativeIcon() { return &FTray; }

    // Whether the icon may open PopupMenu itself: not under Wayland, where the right button's release (a host's
    // ContextMenu call) then counts as a click that opened no menu.
    static bool CanPopUpMenus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NextFrame();
    void ShowPicture(const QIcon& picture);
    void ShowPopup(const QPoint& globalPos);
    // A double-click on behalf of a host, unless one came within the double-click interval.
    void PrimaryActivate();
    // An activation Qt reports for an embedded icon: the press and the release it stands for.
    void EmbeddedActivation(QSystemTrayIcon::ActivationReason reason);
    // Where the pointer is, for a menu that a host asks the program to open itself.
    static QPoint PointerPos();
    bool IsOwnIconWidget(QObject* watched) const;
    static int Bit(TMouseButton button) { return 1 << static_cast<int>(button); }

    QSystemTrayIcon FTray;
    QTimer FAnimation;
    bool FActive = false;
    QString FHint;
    QStringList FHintLines;
    QIcon FIcon;
    QList<QIcon> FIcons;
    int FInterval = 150;
    bool FAnimated = false;
    int FFrame = -1;
    QPointer<QMenu> FPopupMenu;
    int FPressed = 0; // buttons pressed on the icon and not yet released
    std::unique_ptr<TExportedMenu> FHostMenu;
    QElapsedTimer FLastActivation; // the host's last Activate that was acted on
};
