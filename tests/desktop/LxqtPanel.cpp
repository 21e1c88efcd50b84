/*
 * Runs lxqt-panel as a child process with its own home folder and session bus, and finds what it
 * shows by window shape and by the pixels of a screenshot. The constructor writes the layout, then
 * starts the bus, then the panel, since each step needs the one before. It returns only when the
 * watcher's bus name and the strip's window both exist, so the queries can be used at once.
 */
#include "LxqtPanel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString PanelClass = QStringLiteral("lxqt-panel");
// Must equal panelSize in PanelConf: PanelWindow recognises the strip by this exact height, and
// IconCentre scans this many rows of the screen.
constexpr int PanelSize = 32;

// One panel at the top, the width of the screen, with the Status Notifier plugin only and no animations.
const char* const PanelConf = R"([General]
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

// Returns at once for a process that has already ended, so the constructor's failure path and the
// destructor can both call it. Otherwise it waits up to 5 seconds after the polite request and up
// to 5 more after the kill.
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

QString TLxqtPanel::Missing()
{
    QStringList missing;
    for (const char* tool : {"lxqt-panel", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) +
           QStringLiteral(" not installed (Debian: apt-get install lxqt-panel dbus-daemon)");
}

TLxqtPanel::TLxqtPanel(const TXvfbDesktop& desktop) : FDesktop(desktop)
{
    std::filesystem::create_directories(FDir.path() / "config" / "lxqt");
    std::filesystem::create_directories(FDir.path() / "run");
    // Replaces the folder's permissions with owner-only access, which the XDG rules demand of a
    // runtime directory.
    std::filesystem::permissions(FDir.path() / "run", std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the layout is completely on
    // disk before the panel starts.
    std::ofstream(FDir.path() / "config" / "lxqt" / "panel.conf") << PanelConf;

    // Nothing of the machine's own settings.
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(FDir.file("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(FDir.file("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    // The bus gets the private folders too, because services it launches inherit its environment.
    // Its address can only be added afterwards, for the panel.
    FBus = std::make_unique<TSessionBus>(environment);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address());

    FPanel.setProcessEnvironment(environment);
    FPanel.setProcessChannelMode(QProcess::MergedChannels);
    FPanel.start(QStringLiteral("lxqt-panel"), QStringList());
    if (!FPanel.waitForStarted(5000))
        throw std::runtime_error("lxqt-panel did not start");

    // Qt keeps connections by name for the whole process; this object's address keeps the names of
    // panels alive at the same time apart.
    const QString connectionName = QStringLiteral("corvanta-lxqt-%1").arg(reinterpret_cast<quintptr>(this));
    bool up = false;
    {
        // The inner block destroys this handle before disconnectFromBus, as Qt closes a connection
        // only when nothing refers to it any more.
        QDBusConnection bus = QDBusConnection::connectToBus(FBus->Address(), connectionName);
        up = WaitUntil(
                 [&] {
                     // A panel that exits also ends the wait, so a crash is reported without using
                     // up the 30 seconds. That is why the state is tested once more after the
                     // wait.
                     return FPanel.state() != QProcess::Running ||
                            (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                             PanelWindow() != 0);
                 },
                 30s) &&
             FPanel.state() == QProcess::Running;
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!up) {
        const std::string output = Output().toStdString();
        // The destructor does not run when the constructor throws, so the panel is stopped here.
        Stop(FPanel);
        throw std::runtime_error("lxqt-panel did not bring up its Status Notifier plugin: " + output);
    }
}

TLxqtPanel::~TLxqtPanel()
{
    // The panel goes before its bus, so that it never runs without one; the folder, a member, is
    // removed after both.
    Stop(FPanel);
    FBus.reset();
}

QString TLxqtPanel::Output()
{
    // readAll empties the process's buffer, so the text is collected in FOutput and each call
    // returns everything from the start.
    FOutput += QString::fromLocal8Bit(FPanel.readAll());
    return FOutput;
}

qulonglong TLxqtPanel::PanelWindow() const
{
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(PanelClass, true)) {
        if (window.Height == PanelSize && window.Width > 4 * PanelSize)
            return window.Id;
    }
    return 0;
}

std::optional<QPoint> TLxqtPanel::IconCentre() const
{
    // Where the panel's strip shows anything but its own background (the colour at its right end).
    const QString path = QString::fromStdString(FDir.file("panel.png"));
    if (!FDesktop.Screenshot(path))
        return std::nullopt;
    const QImage screen(path);
    if (screen.isNull())
        return std::nullopt;
    // Sampled two pixels from the right edge at half the strip's height, where no icon sits as
    // long as the row from the left is short.
    const QRgb background = screen.pixel(screen.width() - 2, PanelSize / 2);
    QRect drawn;
    for (int y = 0; y < PanelSize; ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            // A pixel counts as drawn when its three channel differences add up to more than 24: 8
            // in each channel is still background, 9, 8 and 8 is not. The union of these pixels is
            // the icon's box; a box from 5 to 26 in both directions has its centre at 15, 15.
            const QRgb pixel = screen.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                    std::abs(qBlue(pixel) - qBlue(background)) >
                24)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    // One icon is at most about the panel's height wide.
    if (drawn.isEmpty() || drawn.width() > 2 * PanelSize)
        return std::nullopt;
    return drawn.center();
}

std::optional<TXvfbDesktop::TWindow> TLxqtPanel::Menu() const
{
    const qulonglong panel = PanelWindow();
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(PanelClass, true)) {
        // The height test also keeps the strip out when PanelWindow found nothing and returned 0.
        if (window.Id != panel && window.Height > PanelSize)
            return window;
    }
    return std::nullopt;
}
