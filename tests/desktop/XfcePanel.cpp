/*
 * Runs xfce4-panel with a private bus and configuration on a test desktop and finds its tray
 * windows. The constructor writes the layout file, starts the bus, then the panel, and returns
 * once the watcher service is registered and the tray area is visible. TrayArea and Menu keep no
 * state: each call searches the desktop's windows again and tells them apart by size, so their
 * answers can change from one call to the next.
 */
#include "XfcePanel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString PluginClass = QStringLiteral("wrapper-2.0");
// Must equal the "size" property in PanelChannel, because TrayArea and Menu recognise windows by
// this height.
constexpr int PanelSize = 30;

// The panel's channel: one panel at the top (p=6), locked, the width of the screen, with the systray plugin only.
const char* const PanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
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

// Asks politely first and kills after five seconds, so it can block for up to ten; a process that
// is not running is left alone.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

QString TXfcePanel::Missing()
{
    QStringList missing;
    for (const char* tool : {"xfce4-panel", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) +
           QStringLiteral(" not installed (Debian: apt-get install xfce4-panel xfconf dbus-daemon)");
}

TXfcePanel::TXfcePanel(const TXvfbDesktop& desktop) : FDesktop(desktop)
{
    // xfconfd looks for channel files in this subfolder of XDG_CONFIG_HOME, which is set to
    // "config" below.
    const std::filesystem::path channels = FDir.path() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    std::filesystem::create_directories(channels);
    std::filesystem::create_directories(FDir.path() / "run");
    // The XDG rules require a runtime directory that only its owner can access.
    std::filesystem::permissions(FDir.path() / "run", std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bus can start xfconfd.
    std::ofstream(channels / "xfce4-panel.xml") << PanelChannel;

    // xfconfd, started by the bus, and the panel share the folders: nothing of the machine's own settings.
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(FDir.file("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(FDir.file("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    // Keeps the panel from registering with the session manager of whoever runs the tests.
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    // The bus gets the environment before the address is added, as the services it starts inherit
    // these folders; the panel then needs the address to find the bus.
    FBus = std::make_unique<TSessionBus>(environment);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address());

    FPanel.setProcessEnvironment(environment);
    FPanel.setProcessChannelMode(QProcess::MergedChannels);
    // No window manager runs on the test desktop, and the panel would wait for one.
    FPanel.start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
    if (!FPanel.waitForStarted(5000))
        throw std::runtime_error("xfce4-panel did not start");

    // Connection names are shared by the whole process, so the object's address keeps two panels
    // apart.
    const QString connectionName = QStringLiteral("corvanta-xfce-%1").arg(reinterpret_cast<quintptr>(this));
    bool up = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(FBus->Address(), connectionName);
        // A panel that dies also ends the wait, instead of using up the 30 seconds; the state is
        // therefore checked once more afterwards to tell success from death.
        up = WaitUntil(
                 [&] {
                     return FPanel.state() != QProcess::Running ||
                            (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                             TrayArea() != 0);
                 },
                 30s) &&
             FPanel.state() == QProcess::Running;
    }
    // Qt closes the connection only when no QDBusConnection object refers to it any more, hence
    // the block above.
    QDBusConnection::disconnectFromBus(connectionName);
    if (!up) {
        const std::string output = Output().toStdString();
        Stop(FPanel);
        throw std::runtime_error("xfce4-panel did not bring up its notification area: " + output);
    }
}

TXfcePanel::~TXfcePanel()
{
    // The panel is a client of the bus, so it goes first.
    Stop(FPanel);
    FBus.reset();
}

QString TXfcePanel::Output()
{
    // readAll consumes what it returns, so the text is collected in FOutput and later calls still
    // give all of it.
    FOutput += QString::fromLocal8Bit(FPanel.readAll());
    return FOutput;
}

qulonglong TXfcePanel::TrayArea() const
{
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(PluginClass, true)) {
        // The area is exactly 30 high and at most 120 wide: a 60x30 window matches, a 200x30 or a
        // 150x160 one does not.
        if (window.Height == PanelSize && window.Width <= 4 * PanelSize)
            return window.Id;
    }
    return 0;
}

std::optional<TXvfbDesktop::TWindow> TXfcePanel::Menu() const
{
    const qulonglong area = TrayArea();
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(PluginClass, true)) {
        // A menu is taller than the panel, for example 160 against 30. If no area was found its id
        // is 0 and the height alone decides.
        if (window.Id != area && window.Height > PanelSize)
            return window;
    }
    return std::nullopt;
}
