/*
 * Runs a desktop panel on a session bus of its own and tells tests where to click in it. The
 * constructor writes the layout, starts the bus, then the panel, and returns only once the
 * watcher's bus name and the icons' window both exist. Later lookups ask the desktop afresh
 * instead of caching: IconWindow() picks the window, IconCentre() a point in it and Menu() the
 * popup, from which MenuRow() works out a click position. What differs between panels comes from a
 * TKind, held by reference, so it must outlive the object.
 */
#include "StatusNotifierPanel.h"

#include "DesktopProcesses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// One panel at the top, the width of the screen, with the Status Notifier plugin only and no animations.
const char* const LxqtPanelConf = R"([General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
animation-duration=0
desktop=0
hidable=false
iconSize=22
lineCount=1
lockPanel=true
panelSize=32
plugins=statusnotifier
position=Top
reserve-space=true
width=100
width-percent=true

[statusnotifier]
type=statusnotifier
)";

// The panel's channel: one panel at the top (p=6), locked, the width of the screen, with the systray plugin only.
const char* const XfcePanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

} // namespace

const TStatusNotifierPanel::TKind& TStatusNotifierPanel::Lxqt()
{
    // Size repeats panelSize in LxqtPanelConf. IconWindow() compares heights exactly, so the two
    // must change together.
    static const TKind kind{
        .Program = QStringLiteral("lxqt-panel"),
        .Arguments = {},
        .Packages = QStringLiteral("lxqt-panel dbus-daemon"),
        .Tag = "lxqt",
        .WatcherPart = "its Status Notifier plugin",
        .ConfigFile = "lxqt/panel.conf",
        .ConfigText = LxqtPanelConf,
        .WindowClass = QStringLiteral("lxqt-panel"),
        .Size = 32,
        .IconsInStrip = true,
        .IconFromScreenshot = true,
        .IconDrawn = 0ms,
        // Qt's menu.
        .MenuRowMiddles = {12, 39, 64, 89, 116, 141},
        .MenuHeight = 154,
        .MenuRowX = 60,
    };
    return kind;
}

const TStatusNotifierPanel::TKind& TStatusNotifierPanel::Xfce()
{
    // Size repeats the "size" property in XfcePanelChannel and must change with it.
    static const TKind kind{
        .Program = QStringLiteral("xfce4-panel"),
        // No window manager runs on the test desktop, and the panel would wait for one.
        .Arguments = {QStringLiteral("--disable-wm-check")},
        .Packages = QStringLiteral("xfce4-panel xfconf dbus-daemon"),
        .Tag = "xfce",
        .WatcherPart = "its notification area",
        .ConfigFile = "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
        .ConfigText = XfcePanelChannel,
        .WindowClass = QStringLiteral("wrapper-2.0"),
        .Size = 30,
        .IconsInStrip = false,
        .IconFromScreenshot = false,
        // It draws the icon once it has read it.
        .IconDrawn = 500ms,
        // GTK's menu.
        .MenuRowMiddles = {16, 42, 67, 92, 118, 143},
        .MenuHeight = 160,
        .MenuRowX = 40,
    };
    return kind;
}

QString TStatusNotifierPanel::Missing(const TKind& kind)
{
    // The temporary from toLatin1() lives until the end of this full expression, so the pointer
    // stays valid throughout the call.
    const QStringList missing = MissingTools({kind.Program.toLatin1().constData(), "dbus-daemon"});
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed (Debian: apt-get install ") +
           kind.Packages + QStringLiteral(")");
}

TStatusNotifierPanel::TStatusNotifierPanel(const TXvfbDesktop& desktop, const TKind& kind)
    : FDesktop(desktop), FKind(kind), FDir("corvanta-" + kind.Tag + "-")
{
    const std::filesystem::path config = FDir.path() / "config" / kind.ConfigFile;
    std::filesystem::create_directories(config.parent_path());
    std::filesystem::create_directories(FDir.path() / "run");
    // The XDG base directory rules want a runtime folder that only its owner can access.
    std::filesystem::permissions(FDir.path() / "run", std::filesystem::perms::owner_all);
    // The temporary stream is closed at the end of this statement, so the whole layout is on disk
    // before the panel starts.
    std::ofstream(config) << kind.ConfigText;

    // The panel and what the bus starts for it (xfconfd) share the folders: nothing of the machine's own settings.
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(FDir.file("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(FDir.file("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    // Otherwise the panel could try to join the X session manager of the session the tests were
    // started from.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    // The bus takes the environment as it is here, so the folders must be set before this line;
    // its address is only known afterwards.
    FBus = std::make_unique<TSessionBus>(environment);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address());

    const std::string program = kind.Program.toStdString();
    FPanel.setProcessEnvironment(environment);
    FPanel.setProcessChannelMode(QProcess::MergedChannels);
    FPanel.start(kind.Program, kind.Arguments);
    if (!FPanel.waitForStarted(5000))
        throw std::runtime_error(program + " did not start");

    // Qt keeps connections by name for the whole process; the object's address keeps two live
    // panels of one kind apart.
    const QString connectionName =
        QStringLiteral("corvanta-%1-%2").arg(QString::fromStdString(kind.Tag)).arg(reinterpret_cast<quintptr>(this));
    bool up = false;
    {
        // The inner scope destroys this handle before disconnectFromBus(), since Qt keeps a
        // connection open as long as a QDBusConnection still refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(FBus->Address(), connectionName);
        up = WaitUntilReady(
            FPanel,
            [&] {
                return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                       IconWindow() != 0;
            },
            30s);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!up) {
        // The destructor does not run when a constructor throws, so the panel is stopped by hand
        // here, after its output has been collected for the message.
        const std::string output = Output().toStdString();
        StopProcess(FPanel);
        throw std::runtime_error(program + " did not bring up " + kind.WatcherPart + ": " + output);
    }
}

TStatusNotifierPanel::~TStatusNotifierPanel()
{
    // The panel is a client of the bus, so it goes first. FDir is destroyed after this body, so
    // the folder outlasts both.
    StopProcess(FPanel);
    FBus.reset();
}

QString TStatusNotifierPanel::Output()
{
    // readAll() empties the process's buffer, so the text is gathered in FOutput and repeated
    // calls still return everything from the start.
    FOutput += QString::fromLocal8Bit(FPanel.readAll());
    return FOutput;
}

qulonglong TStatusNotifierPanel::IconWindow() const
{
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(FKind.WindowClass, true)) {
        // The height must match exactly and the width tells a strip from an area. With Size 32 a
        // strip must be wider than 128 pixels; with Size 30 an area may be at most 120 wide, so a
        // 30x30 one passes.
        if (window.Height == FKind.Size && (window.Width > 4 * FKind.Size) == FKind.IconsInStrip)
            return window.Id;
    }
    return 0;
}

std::optional<QPoint> TStatusNotifierPanel::IconCentre() const
{
    if (!FKind.IconFromScreenshot) {
        const qulonglong area = IconWindow();
        // IconWindow() returns only an id, so the list is read again for the size. A window that
        // vanished in between gives nullopt.
        for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(FKind.WindowClass, true)) {
            if (area != 0 && window.Id == area)
                return QPoint(window.Width / 2, window.Height / 2);
        }
        return std::nullopt;
    }
    // Where the panel's strip, at the top left of the screen, shows anything but its own background (the colour at
    // its right end).
    const QString path = QString::fromStdString(FDir.file("panel.png"));
    if (!FDesktop.Screenshot(path))
        return std::nullopt;
    const QImage screen(path);
    if (screen.isNull())
        return std::nullopt;
    const int size = FKind.Size;
    // Sampled one pixel in from the right edge at half the strip's height, which relies on nothing
    // being drawn there.
    const QRgb background = screen.pixel(screen.width() - 2, size / 2);
    QRect drawn;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            // Differences are summed over the three channels: 8 in each makes 24 and still counts
            // as background, 9, 8 and 8 make 25 and count as drawn.
            if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                    std::abs(qBlue(pixel) - qBlue(background)) >
                24)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    // One icon is at most about the panel's height wide.
    if (drawn.isEmpty() || drawn.width() > 2 * size)
        return std::nullopt;
    // Screen coordinates serve as window coordinates because the strip starts at the screen's top
    // left. A box over x 4 to 27 and y 5 to 26 gives (15, 15).
    return drawn.center();
}

std::optional<TXvfbDesktop::TWindow> TStatusNotifierPanel::Menu() const
{
    const qulonglong icons = IconWindow();
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(FKind.WindowClass, true)) {
        // The height test leaves out windows no taller than the panel. While IconWindow() is 0 the
        // id test excludes nothing, and height alone decides.
        if (window.Id != icons && window.Height > FKind.Size)
            return window;
    }
    return std::nullopt;
}

QPoint TStatusNotifierPanel::MenuRow(const TXvfbDesktop::TWindow& menu, int row) const
{
    // Multiplying before dividing keeps the integer scaling useful: row 4 of Lxqt() in a menu 160
    // high is 116 * 160 / 154 = 120, while 160 / 154 first would give 1 and leave 116. at() throws
    // std::out_of_range for a row outside 0 to 5.
    return QPoint(FKind.MenuRowX, FKind.MenuRowMiddles.at(row) * menu.Height / FKind.MenuHeight);
}
