#pragma once

#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A session bus of a test's own (`dbus-daemon --session`), so that nothing reaches the desktop of the machine.
// Everything started on it ends with it.
class TSessionBus {
public:
    // Whether dbus-daemon and dunst (with dunstctl) are installed; Missing() names what is not.
    static QString Missing();

    // Throws std::runtime_error when the bus does not come up. The services the bus starts on demand (xfconfd, for
    // one) run in `environment`.
    explicit TSessionBus(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~TSessionBus();
    TSessionBus(const TSessionBus&) = delete;
    TSessionBus& operator=(const TSessionBus&) = delete;

    QString Address() const { return FAddress; }
    // The desktop's environment for a program that talks on this bus.
    QProcessEnvironment Environment(const TXvfbDesktop& desktop) const;

private:
    QProcess FDaemon;
    QString FAddress;
};

// What dunst's history keeps of a notification.
struct TShownNotification {
    QString AppName;
    QString Summary;
    QString Body;
    QString IconPath;
    int Id = 0;
};

// The notification daemon dunst on a test desktop and bus, with its built-in settings and markup in bodies, worked
// with dunstctl.
class TNotificationDaemon {
public:
    // Starts dunst and waits until it serves org.freedesktop.Notifications. A notification whose desktop-entry hint
    // is `markedEntry` shows MarkIcon() as its icon (a dunst rule), which the history tells. Throws
    // std::runtime_error.
    TNotificationDaemon(const TXvfbDesktop& desktop, const TSessionBus& bus, const QString& markedEntry);
    QString MarkIcon() const { return QString::fromStdString(FDir.file("marked.png")); }
    ~TNotificationDaemon();
    TNotificationDaemon(const TNotificationDaemon&) = delete;
    TNotificationDaemon& operator=(const TNotificationDaemon&) = delete;

    // `dunstctl count displayed` (or "history", "waiting"); none when dunstctl failed.
    std::optional<int> Count(const QString& which) const;
    // `dunstctl action 0`: the default action of the newest displayed notification, as a click on it does.
    bool InvokeDefaultAction() const;
    // Closes every displayed notification, which moves it into the history.
    bool CloseAll() const;
    // The history, newest first; none when dunstctl failed or its answer could not be read.
    std::optional<std::vector<TShownNotification>> History() const;

private:
    std::optional<QString> Control(const QStringList& arguments) const;

    QProcessEnvironment FEnvironment;
    testsupport::TempDir FDir{"corvanta-dunst-"};
    QProcess FDunst;
};
