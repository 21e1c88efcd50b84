#pragma once

#include "NotificationDaemon.h"
#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

// xfce4-panel on a test desktop and a session bus of its own: one panel along the top edge holding only the
// notification area (the systray plugin, which is an XEmbed tray and a StatusNotifierItem host in one: it owns
// org.kde.StatusNotifierWatcher, so Qt publishes its tray icon as an item). The panel takes its layout from xfconf;
// xfconfd, which the bus starts on demand, reads it from a configuration folder of the panel's own. The plugin runs
// in a process of its own (wrapper-2.0) whose windows are the plugin's area in the panel and the menus it draws.
class TXfcePanel {
public:
    // Whether xfce4-panel and dbus-daemon are installed; empty when they are.
    static QString Missing();

    // Starts the bus and the panel and waits until the notification area is there. Throws std::runtime_error.
    explicit TXfcePanel(const TXvfbDesktop& desktop);
    ~TXfcePanel();
    TXfcePanel(const TXfcePanel&) = delete;
    TXfcePanel& operator=(const TXfcePanel&) = delete;

    QString BusAddress() const { return FBus->Address(); }

    // The plugin's area in the panel (the window of tray height), or 0. Its icons sit in a row from its left end;
    // with one program there the icon is in its middle.
    qulonglong TrayArea() const;
    // The menu the plugin shows (a window of the plugin other than its area), or 0.
    std::optional<TXvfbDesktop::TWindow> Menu() const;
    // What the panel printed so far, for failure messages.
    QString Output();

private:
    const TXvfbDesktop& FDesktop;
    testsupport::TempDir FDir{"corvanta-xfce-"};
    std::unique_ptr<TSessionBus> FBus;
    QProcess FPanel;
    QString FOutput;
};
