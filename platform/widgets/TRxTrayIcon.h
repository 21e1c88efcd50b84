#pragma once

#include "TrayHint.h"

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

// The notification-area icon: a still picture, an animation, a hint and a pop-up menu, over QSystemTrayIcon.
//
// Mouse rules: OnMouseDown on every button press over the icon; the release of the left button after a press on
// the icon raises OnClick; the release of the right button opens PopupMenu at the pointer when one is set, else
// raises OnClick; a left double-click raises OnDblClick. Whoever sets PopupMenu in OnMouseDown therefore decides
// whether the right button's release opens the menu.
//
// QSystemTrayIcon reports whole activations only, on the press, and opens its own context menu on the press. On
// the X11 (XEmbed) tray the icon is a widget of this process, so its press, release and double-click events are
// taken before Qt sees them and the rules above hold exactly. Trays that report activations only (the D-Bus
// StatusNotifierItem hosts) come through Activate(). Qt is never given the menu: a host that had it would open it
// on its own, also while a program window is open.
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

    TMouseEvent OnMouseDown;
    TMouseEvent OnClick;
    TNotifyEvent OnDblClick;

    // Mouse input over the icon (globalPos: where the pointer is, for the menu). Also how tests work the icon.
    void MousePress(TMouseButton button, const QPoint& globalPos);
    void MouseRelease(TMouseButton button, const QPoint& globalPos);
    // The second press of a double-click: a press, then OnDblClick for the left button.
    void MouseDoubleClick(TMouseButton button, const QPoint& globalPos);

    // An activation from a tray that reports whole clicks only: it stands for a press and its release.
    void Activate(QSystemTrayIcon::ActivationReason reason);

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
};
