#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

#include <QMenu>

// The notification-area icon: a still picture, an animation, a hint and a pop-up menu, over QSystemTrayIcon.
// Qt reports no mouse-down, so every activation (click, double-click, context request) first raises OnMouseDown;
// the pop-up menu is opened here, never by Qt on its own, so whoever sets PopupMenu on mouse-down decides whether
// a right click opens it.
class TRxTrayIcon : public QObject {
    Q_OBJECT
public:
    enum class TMouseButton { Left, Right, Middle };
    using TMouseEvent = std::function<void(QObject* sender, TMouseButton button)>;
    using TNotifyEvent = std::function<void(QObject* sender)>;

    // The longest hint the notification area shows.
    static constexpr int MaxHintLength = 63;

    explicit TRxTrayIcon(QObject* owner = nullptr);
    ~TRxTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    QString Hint() const { return FHint; }
    void SetHint(const QString& value);

    // The still picture; assigning copies it.
    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& value);

    // The animation frames, shown in turn from the first, Interval milliseconds each.
    const QList<QIcon>& Icons() const { return FIcons; }
    void SetIcons(const QList<QIcon>& frames);
    int Interval() const { return FInterval; }
    void SetInterval(int milliseconds);

    bool Animated() const { return FAnimated; }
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

    // Handles an activation as the notification area reports it (also how tests click the icon).
    void Activate(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* NativeIcon() { return &FTray; }

private:
    void NextFrame();
    void ShowPicture(const QIcon& picture);

    QSystemTrayIcon FTray;
    QTimer FAnimation;
    bool FActive = false;
    QString FHint;
    QIcon FIcon;
    QList<QIcon> FIcons;
    int FInterval = 150;
    bool FAnimated = false;
    int FFrame = -1;
    QPointer<QMenu> FPopupMenu;
};
