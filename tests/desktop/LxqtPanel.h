#pragma once

#include "NotificationDaemon.h"
#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QPoint>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

// LXQt's panel (lxqt-panel) on a test desktop and a session bus of its own: one panel along the top edge holding only
// its Status Notifier plugin, which is the StatusNotifierWatcher and a host in one, and which draws an item's
// exported menu itself (a menu window of the panel's process). The panel reads its layout from a configuration
// folder of its own.
class TLxqtPanel {
public:
    // Whether lxqt-panel and dbus-daemon are installed; empty when they are.
    static QString Missing();

    // Starts the bus and the panel and waits until the plugin watches for items. Throws std::runtime_error.
    explicit TLxqtPanel(const TXvfbDesktop& desktop);
    ~TLxqtPanel();
    TLxqtPanel(const TLxqtPanel&) = delete;
    TLxqtPanel& operator=(const TLxqtPanel&) = delete;

    QString BusAddress() const { return FBus->Address(); }
    // The panel's own window along the top edge, or 0.
    qulonglong PanelWindow() const;
    // The middle of the first icon the panel shows (its icons sit in a row from its left end), in screen
    // coordinates; nullopt while it shows none.
    std::optional<QPoint> IconCentre() const;
    // The menu the panel shows (a window of the panel other than the panel itself), or nullopt.
    std::optional<TXvfbDesktop::TWindow> Menu() const;
    // What the panel printed so far, for failure messages.
    QString Output();

private:
    const TXvfbDesktop& FDesktop;
    testsupport::TempDir FDir{"corvanta-lxqt-"};
    std::unique_ptr<TSessionBus> FBus;
    QProcess FPanel;
    QString FOutput;
};
