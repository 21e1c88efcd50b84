#pragma once

#include "NotificationDaemon.h"
#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// A desktop panel whose notification area is a StatusNotifierItem host (it owns org.kde.StatusNotifierWatcher, so
// Qt publishes its tray icon as an item, and it draws the menu the item exports), on a test desktop and a session
// bus of its own: one panel along the top edge holding only that area, laid out by configuration files in a folder
// of its own, so that nothing of the machine's settings counts.
class TStatusNotifierPanel {
public:
    // What differs from one panel to the next.
    struct TKind {
        // The program and its arguments.
        QString Program;
        QStringList Arguments;
        // What Debian installs it with, for Missing().
        QString Packages;
        // A short name, for folders and bus connections.
        std::string Tag;
        // What the panel brings up that watches for items, for failure messages.
        std::string WatcherPart;
        // The panel's layout: a file below XDG_CONFIG_HOME and its text.
        std::string ConfigFile;
        std::string ConfigText;
        // The X class of the windows that hold the icons and draw the menus.
        QString WindowClass;
        // The panel's height in pixels.
        int Size = 0;
        // Whether the icons' window is the whole strip along the top (it is found by its width) or an area in it
        // of a few icons' width.
        bool IconsInStrip = false;
        // Whether the icon is found where the strip shows anything but its background (a screenshot), or is the
        // middle of the icons' window, as it is when one program is there.
        bool IconFromScreenshot = false;
        // How long after an item registered the panel may still be drawing its icon where IconCentre() does not
        // look.
        std::chrono::milliseconds IconDrawn{0};
        // The menu as the panel draws it (the program's menu in the panel's toolkit, the test desktop's fonts): the
        // middle of each item, in pixels from the top of a menu MenuHeight pixels high (a menu drawn taller or
        // shorter is scaled), and how far from its left edge an item is clicked.
        std::array<int, 6> MenuRowMiddles{};
        int MenuHeight = 0;
        int MenuRowX = 0;
    };

    // lxqt-panel with only its Status Notifier plugin, which is the watcher and a host in one and draws an item's
    // exported menu itself (a menu window of the panel's process). Its layout is panel.conf.
    static const TKind& Lxqt();
    // xfce4-panel with only the notification area (the systray plugin, an XEmbed tray and a StatusNotifierItem host
    // in one). The panel takes its layout from xfconf; xfconfd, which the bus starts on demand, reads it from the
    // panel's configuration folder. The plugin runs in a process of its own (wrapper-2.0) whose windows are the
    // plugin's area in the panel and the menus it draws.
    static const TKind& Xfce();

    // Whether the panel and dbus-daemon are installed; empty when they are.
    static QString Missing(const TKind& kind);

    // Starts the bus and the panel and waits until it watches for items. Throws std::runtime_error.
    TStatusNotifierPanel(const TXvfbDesktop& desktop, const TKind& kind);
    ~TStatusNotifierPanel();
    TStatusNotifierPanel(const TStatusNotifierPanel&) = delete;
    TStatusNotifierPanel& operator=(const TStatusNotifierPanel&) = delete;

    const TKind& Kind() const { return FKind; }
    QString BusAddress() const { return FBus->Address(); }
    // The window that holds the icons (the panel's strip, or the tray area in it), or 0.
    qulonglong IconWindow() const;
    // The middle of the first icon in IconWindow() (its icons sit in a row from its left end); nullopt while it
    // shows none.
    std::optional<QPoint> IconCentre() const;
    // The menu the panel shows (a window of its class other than IconWindow()), or nullopt.
    std::optional<TXvfbDesktop::TWindow> Menu() const;
    // Where in `menu` its item number `row` (from 0) is.
    QPoint MenuRow(const TXvfbDesktop::TWindow& menu, int row) const;
    // What the panel printed so far, for failure messages.
    QString Output();

private:
    const TXvfbDesktop& FDesktop;
    const TKind& FKind;
    testsupport::TempDir FDir;
    std::unique_ptr<TSessionBus> FBus;
    QProcess FPanel;
    QString FOutput;
};
