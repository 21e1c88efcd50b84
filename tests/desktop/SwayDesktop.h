#pragma once

#include "TempDir.h"
#include "VirtualPointer.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A throw-away Wayland desktop for tests: sway on its headless back-end (one output, no GPU, no input devices) with
// waybar at the top holding only its tray, which is the StatusNotifierItem watcher and host, on a session bus of its
// own. A virtual pointer gives real clicks, swaymsg tells the windows, grim takes screenshots. sway does not run as
// root, so when the test is root the desktop, and every program started on it, runs as the unprivileged user
// nobody. Everything it starts is stopped, by its own process, when the object goes.
class TSwayDesktop {
public:
    // A window as sway's tree tells it.
    struct TView {
        qint64 Id = 0;
        qint64 Pid = 0;
        QString Name;
        QString AppId;
        QRect Rect;
        bool Floating = false;
        bool Fullscreen = false;
        bool Focused = false;
        bool Visible = false;
    };

    static constexpr int Width = 1024;
    static constexpr int Height = 768;
    // The bar's height; the tray's icons are drawn in it.
    static constexpr int BarHeight = 30;

    // Whether sway, swaymsg, waybar, grim, dbus-daemon (and setpriv when root) are installed; Missing() names what
    // is not.
    static bool Available();
    static QString Missing();

    // Starts the bus, sway and waybar, and waits until waybar's tray watches for items. Throws std::runtime_error
    // with the tools' output when one of them does not come up.
    TSwayDesktop();
    ~TSwayDesktop();
    TSwayDesktop(const TSwayDesktop&) = delete;
    TSwayDesktop& operator=(const TSwayDesktop&) = delete;

    QString BusAddress() const { return FBusAddress; }
    // The path of sway's Wayland socket (WAYLAND_DISPLAY may name it so).
    QString WaylandSocket() const { return FWaylandSocket; }
    // The environment of a program on this desktop: its Wayland socket and runtime folder, Qt's Wayland plugin, the
    // desktop's bus, and nothing of an X display.
    QProcessEnvironment Environment() const;
    // The command line that starts `program` as the desktop's user.
    QStringList Command(const QString& program, const QStringList& arguments) const;
    // Gives a folder and all in it to the desktop's user (nothing to do when the test is not root).
    void HandOver(const std::filesystem::path& folder) const;

    // Windows of the process `pid` (every window when 0) in sway's tree, mapped or in the scratchpad.
    std::vector<TView> Views(qint64 pid = 0) const;
    // Closes a window as its close button does (xdg_toplevel.close).
    bool CloseView(qint64 id) const;

    // The StatusNotifierItems that waybar's watcher has registered ("service/path").
    QStringList RegisteredItems() const;
    // The process that owns a name on the bus, or 0.
    qint64 ServicePid(const QString& service) const;
    // Calls one of an item's methods (Activate, ContextMenu, ProvideXdgActivationToken, ...) as a host does, and
    // waits for the answer; false when the call failed.
    bool CallItem(const QString& item, const QString& method, const QVariantList& arguments) const;

    // The whole output, or nullopt when grim failed; Screenshot() keeps it in `path`.
    std::optional<QImage> Grab() const;
    bool Screenshot(const QString& path) const;
    // Where the bar shows something other than its background: the tray's icons, or an empty rectangle.
    static QRect TrayIcons(const QImage& screen);
    // What below the bar differs from the desktop's background colour, within `area`: an empty rectangle when all
    // of it is background.
    static QRect Drawn(const QImage& screen, const QRect& area);

    // A menu that waybar drew for a tray item: a box of the menu colour that the bar's style gives, and in it its
    // rows from top to bottom, each with whether it acts (dark text, or the highlight under the pointer).
    struct TDrawnMenu {
        struct TRow {
            QRect Rect;
            bool Enabled = false;
        };
        QRect Box;
        std::vector<TRow> Rows;
    };
    // The menu on the screen, or nullopt when there is none.
    static std::optional<TDrawnMenu> FindMenu(const QImage& screen);

    TVirtualPointer& Pointer() { return *FPointer; }

    // Runs a tool (not as the desktop's user); its standard output, or nullopt when it failed or took longer than
    // limit.
    std::optional<QString> Run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // What sway and waybar wrote, for failure messages.
    QString Log() const;

private:
    QProcessEnvironment ToolEnvironment() const;
    void WriteConfiguration() const;
    void StartBus();
    void StartSway();
    void StartWaybar();
    std::unique_ptr<QProcess> StartAsUser(const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& environment) const;

    testsupport::TempDir FDir{"corvanta-sway-"};
    bool FSwitchUser = false;
    uid_t FUid = 0;
    gid_t FGid = 0;
    QString FBusAddress;
    QString FWaylandSocket;
    QString FSwaySocket;
    std::unique_ptr<QProcess> FBus;
    std::unique_ptr<QProcess> FSway;
    std::unique_ptr<QProcess> FWaybar;
    std::unique_ptr<TVirtualPointer> FPointer;
};
