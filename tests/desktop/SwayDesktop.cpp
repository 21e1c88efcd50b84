/*
 * Brings up a private Wayland session for tests and answers questions about it. The constructor
 * writes the configuration files, gives the folder to the desktop's user, then starts the bus,
 * sway and waybar in that order: the bus address and sway's sockets are stored as they become
 * known, and ToolEnvironment() passes them to whatever starts later. Window questions go through
 * swaymsg's JSON tree, tray questions through short-lived D-Bus connections, and questions about
 * what is drawn through a grim picture. The colour constants go both into the configuration files
 * and into the pixel tests, so the two must change together.
 */
#include "SwayDesktop.h"

#include "DesktopProcesses.h"
#include "XvfbDesktop.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Colours that nothing else on the desktop has: the bar's and the output's background.
const QColor BarColour(0x20, 0x20, 0x20);
// Near() lets each channel differ by 6, so these colours have to stay farther apart than that in
// at least one channel. This one shares its red with BarColour but is 32 away in green and 64 in
// blue.
const QColor DesktopColour(0x20, 0x40, 0x60);
// waybar's style reaches the menus it draws for tray items: a background and a highlight that no window has.
const QColor MenuColour(0xf0, 0xe0, 0xa0);
// Its brightest channel is 160, above the limit of 100 that FindMenu() sets for dark text, which
// is why a highlighted row is recognised by a test of its own.
const QColor HighlightColour(0x60, 0xa0, 0x60);

// A file that cannot be opened gives an empty string, so Log() works even when the bus failed and
// sway.log was not written yet.
QString ReadFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Alpha is ignored. For BarColour, 32 in each channel, values from 26 to 38 match.
bool Near(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 6 && std::abs(qGreen(pixel) - colour.green()) <= 6 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 6;
}

// Where in `area` of `screen` the pixels are not `background`.
QRect Unlike(const QImage& screen, const QRect& area, const QColor& background)
{
    // Clipping to the picture keeps pixel() within its valid coordinates, whatever area the caller
    // asks for.
    const QRect inside = area.intersected(screen.rect());
    // The edges start inside out, so the first differing pixel sets all four. For columns 0 to 9,
    // left starts at 10 and right at -1.
    int left = inside.right() + 1, right = inside.left() - 1, top = inside.bottom() + 1, bottom = inside.top() - 1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (Near(screen.pixel(x, y), background))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // All four edges move together, so comparing one pair is enough to tell that nothing differed.
    // A single pixel at (5, 7) gives left = right = 5 and a rectangle of 1 by 1.
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Walks the tree depth first and appends to `views`, a container before its children; the caller's
// vector is not cleared.
void CollectViews(const QJsonObject& node, std::vector<TSwayDesktop::TView>& views)
{
    const QString type = node.value(QStringLiteral("type")).toString();
    // Sway also uses "con" for containers that only group others; those carry no pid, so both
    // conditions are needed to pick out windows.
    if ((type == QStringLiteral("con") || type == QStringLiteral("floating_con")) &&
        node.contains(QStringLiteral("pid"))) {
        TSwayDesktop::TView view;
        view.Id = node.value(QStringLiteral("id")).toInteger();
        view.Pid = node.value(QStringLiteral("pid")).toInteger();
        view.Name = node.value(QStringLiteral("name")).toString();
        view.AppId = node.value(QStringLiteral("app_id")).toString();
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        view.Rect = QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                          rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
        view.Floating = type == QStringLiteral("floating_con");
        // Sway gives a number here: 0 for none, other values for fullscreen on the workspace or
        // across all outputs.
        view.Fullscreen = node.value(QStringLiteral("fullscreen_mode")).toInt() != 0;
        view.Focused = node.value(QStringLiteral("focused")).toBool();
        view.Visible = node.value(QStringLiteral("visible")).toBool();
        views.push_back(view);
    }
    // Floating windows hang in a list of their own, so walking only "nodes" would lose them. An
    // absent key reads as an empty array, which ends the recursion.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            CollectViews(child.toObject(), views);
    }
}

} // namespace

bool TSwayDesktop::Available()
{
    return Missing().isEmpty();
}

QString TSwayDesktop::Missing()
{
    // swaybg is needed although it is not started here: sway runs it to paint the output's `bg`
    // colour, which Drawn() takes as background.
    QStringList missing = MissingTools({"sway", "swaymsg", "swaybg", "waybar", "grim", "dbus-daemon"});
    if (::geteuid() == 0)
        missing << MissingTools({"setpriv"});
    // The constructor throws without this user, so a test that asks Available() first can skip
    // instead of failing.
    if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr)
        missing << QStringLiteral("the user nobody");
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) +
           QStringLiteral(" not installed (Debian: apt-get install sway swaybg waybar grim dbus-daemon util-linux)");
}

TSwayDesktop::TSwayDesktop()
{
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            throw std::runtime_error("there is no user nobody to run sway as");
        FSwitchUser = true;
        FUid = nobody->pw_uid;
        FGid = nobody->pw_gid;
    }
    // create_directory() makes one level only, so "home" has to come before "home/.config".
    for (const char* folder : {"run", "home", "home/.config"})
        std::filesystem::create_directory(FDir.path() / folder);
    // The runtime folder must be accessible to its owner alone, as XDG_RUNTIME_DIR requires.
    std::filesystem::permissions(FDir.path() / "run", std::filesystem::perms::owner_all);
    WriteConfiguration();
    // Comes after the files are written, so that they change owner too, and before the first
    // process that has to use the folder.
    HandOver(FDir.path());
    // The destructor does not run for an object whose constructor throws, so the processes already
    // started are stopped in the handler.
    try {
        StartBus();
        StartSway();
        StartWaybar();
    } catch (const std::runtime_error& error) {
        // The log files lie in FDir, which is destroyed with the other members when the exception
        // leaves, so their text has to travel in the message.
        const std::string log = Log().toStdString();
        StopProcess(FWaybar);
        StopProcess(FSway);
        StopProcess(FBus);
        throw std::runtime_error(std::string(error.what()) + "\n" + log);
    }
}

TSwayDesktop::~TSwayDesktop()
{
    // The reverse of the start order: the pointer and waybar are clients of sway, and waybar also
    // uses the bus, so the servers go last.
    FPointer.reset();
    StopProcess(FWaybar);
    StopProcess(FSway);
    StopProcess(FBus);
}

// Each stream is a temporary that is flushed and closed at the end of its statement, so the files
// are complete before a process reads them.
void TSwayDesktop::WriteConfiguration() const
{
    // Anyone may talk on the bus: the test, which may be root, asks the watcher what it registered.
    std::ofstream(FDir.file("bus.conf"))
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << FDir.file("bus") << "</listen><auth>EXTERNAL</auth>"
        << "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // No X server, one output of a known size and colour, no bar of sway's own, and new windows as sway places them.
    std::ofstream(FDir.file("sway.conf"))
        << "xwayland disable\n"
        << "output HEADLESS-1 resolution " << Width << "x" << Height << " position 0 0 bg "
        << DesktopColour.name().toStdString() << " solid_color\n"
        << "default_border normal\n"
        // A window that asks with a valid token comes to the front when its
        // workspace is shown (sway's own default only marks it urgent).
        << "focus_on_window_activation smart\n";
    // TrayIcons() and Drawn() divide the screen at this same BarHeight; a different height here
    // would make bar pixels count as windows or the other way round.
    std::ofstream(FDir.file("waybar.json")) << "{ \"layer\": \"top\", \"position\": \"top\", \"height\": " << BarHeight
                                            << ", \"modules-right\": [\"tray\"],"
                                               " \"tray\": { \"icon-size\": 22, \"spacing\": 6 } }\n";
    // QColor::name() gives the #rrggbb form that CSS takes, for example #202020 for BarColour.
    std::ofstream(FDir.file("waybar.css"))
        << "* { font-family: sans-serif; font-size: 12px; }\n"
        << "window#waybar { background: " << BarColour.name().toStdString() << "; }\n"
        << "#tray { padding: 0 8px; }\n"
        << "menu { background-color: " << MenuColour.name().toStdString() << "; }\n"
        << "menu menuitem:hover { background-color: " << HighlightColour.name().toStdString() << "; }\n";
}

void TSwayDesktop::HandOver(const std::filesystem::path& folder) const
{
    if (!FSwitchUser)
        return;
    // lchown() changes a symbolic link itself and not its target, so a link in the folder does not
    // give away a file outside it.
    const auto own = [this](const std::filesystem::path& path) {
        if (::lchown(path.c_str(), FUid, FGid) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to the desktop's user");
    };
    // The iterator yields only what is inside the folder, so the folder itself is done separately.
    own(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        own(entry.path());
}

QStringList TSwayDesktop::Command(const QString& program, const QStringList& arguments) const
{
    if (!FSwitchUser)
        return QStringList{program} + arguments;
    // setpriv replaces itself with the program, so the process id that QProcess knows is the
    // program's own. Without --clear-groups root's supplementary groups would stay, and "--" keeps
    // the program's options from being read as setpriv's.
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(FUid),
                       QStringLiteral("--regid=%1").arg(FGid),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--"),
                       program} +
           arguments;
}

// Returning means only that the command was launched; the callers wait for readiness themselves.
std::unique_ptr<QProcess> TSwayDesktop::StartAsUser(const QString& program, const QStringList& arguments,
                                                    const QProcessEnvironment& environment) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QString::fromStdString(FDir.file("home")));
    // Named after the program without its folder, so sway writes sway.log, where Log() looks for
    // it. With the channels merged, error output lands there too.
    process->setStandardOutputFile(
        QString::fromStdString(FDir.file(QFileInfo(program).fileName().toStdString() + ".log")));
    process->setProcessChannelMode(QProcess::MergedChannels);
    const QStringList command = Command(program, arguments);
    process->start(command.first(), command.mid(1));
    if (!process->waitForStarted(5000))
        throw std::runtime_error(program.toStdString() + " did not start");
    return process;
}

QProcessEnvironment TSwayDesktop::ToolEnvironment() const
{
    // Starts empty instead of from the test's environment, so a variable not listed below does not
    // reach the desktop.
    QProcessEnvironment environment;
    // The test's language and the sanitizers' settings; nothing of the desktop the test may run in.
    for (const char* kept : {"PATH", "LANG", "LC_ALL", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QString name = QString::fromLatin1(kept);
        const QString value = QProcessEnvironment::systemEnvironment().value(name);
        // A variable set to nothing is treated like one that is not set.
        if (!value.isEmpty())
            environment.insert(name, value);
    }
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.file("home")));
    // No accessibility bus for GTK: it would outlive the desktop.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(FDir.file("home/.config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    // These last three are known only after the matching start, so the result depends on when this
    // is called: the bus gets none of them, sway the bus address, waybar all three.
    if (!FBusAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBusAddress);
    // A bare name is looked up in XDG_RUNTIME_DIR, set above: a socket run/wayland-1 is passed as
    // wayland-1.
    if (!FWaylandSocket.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFileInfo(FWaylandSocket).fileName());
    // swaymsg finds sway through this variable.
    if (!FSwaySocket.isEmpty())
        environment.insert(QStringLiteral("SWAYSOCK"), FSwaySocket);
    return environment;
}

QProcessEnvironment TSwayDesktop::Environment() const
{
    QProcessEnvironment environment = ToolEnvironment();
    // Qt would otherwise choose its platform plugin by itself.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return environment;
}

void TSwayDesktop::StartBus()
{
    // Not started through StartAsUser(), which sends standard output to a log file: here the
    // address has to be read from it.
    FBus = std::make_unique<QProcess>();
    // --nofork keeps the daemon in the process that FBus holds, so that stopping FBus stops the
    // daemon. --print-address=1 writes the address to standard output.
    const QStringList command =
        Command(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + QString::fromStdString(FDir.file("bus.conf")),
                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    FBus->setProcessEnvironment(ToolEnvironment());
    FBus->start(command.first(), command.mid(1));
    if (!FBus->waitForStarted(5000))
        throw std::runtime_error("dbus-daemon did not start");
    // Waits at most 100 times 100 ms, about 10 seconds, and gives up early when the daemon ends.
    for (int tries = 0; tries < 100 && !FBus->canReadLine() && FBus->state() == QProcess::Running; ++tries)
        FBus->waitForReadyRead(100);
    // Drops the newline. An empty result covers both a timeout and a daemon that ended, and is
    // reported with its error output.
    FBusAddress = QString::fromLocal8Bit(FBus->readLine()).trimmed();
    if (FBusAddress.isEmpty())
        throw std::runtime_error("dbus-daemon gave no address: " + FBus->readAllStandardError().toStdString());
}

void TSwayDesktop::StartSway()
{
    QProcessEnvironment environment = ToolEnvironment();
    // These make wlroots, on which sway is built, use a virtual output, accept that there are no
    // input devices, and draw in software without a GPU.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    FSway = StartAsUser(QStringLiteral("sway"), {QStringLiteral("-c"), QString::fromStdString(FDir.file("sway.conf"))},
                        environment);
    // Up once its Wayland socket and its IPC socket are in the runtime folder.
    const QDir run(QString::fromStdString(FDir.file("run")));
    const bool up = WaitUntilReady(
        *FSway,
        [&] {
            // QDir lists sockets only when System is among the filters.
            for (const QFileInfo& entry : run.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
                // Wayland keeps a lock file beside its socket, such as wayland-1.lock, which
                // nothing can connect to.
                if (entry.fileName().startsWith(QStringLiteral("wayland-")) && !entry.fileName().endsWith(".lock"))
                    FWaylandSocket = entry.absoluteFilePath();
                if (entry.fileName().startsWith(QStringLiteral("sway-ipc.")))
                    FSwaySocket = entry.absoluteFilePath();
            }
            return !FWaylandSocket.isEmpty() && !FSwaySocket.isEmpty();
        },
        20s);
    if (!up)
        throw std::runtime_error("sway did not start");
    // Answers on its IPC socket once the configuration is read.
    if (!WaitUntil(
            [&] {
                // Run() builds its environment anew on each call, so swaymsg already gets the
                // SWAYSOCK value found above.
                return Run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_version")})
                    .has_value();
            },
            10s))
        throw std::runtime_error("sway does not answer on " + FSwaySocket.toStdString());
    // The seat has a pointer from now on: clients bind theirs when they start.
    FPointer = std::make_unique<TVirtualPointer>(FWaylandSocket, Width, Height);
}

void TSwayDesktop::StartWaybar()
{
    FWaybar = StartAsUser(QStringLiteral("waybar"),
                          {QStringLiteral("-c"), QString::fromStdString(FDir.file("waybar.json")), QStringLiteral("-s"),
                           QString::fromStdString(FDir.file("waybar.css"))},
                          ToolEnvironment());
    // The tray is up once it owns the watcher's name and the bar is drawn.
    QDBusConnection bus = QDBusConnection::connectToBus(FBusAddress, QUuid::createUuid().toString());
    // Owning the name does not mean that the bar is visible yet, so the drawing is waited for
    // separately below.
    const bool watching = WaitUntilReady(
        *FWaybar,
        [&] {
            // The connection is checked first because one that failed has no bus interface to
            // call.
            return bus.isConnected() &&
                   bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
        },
        20s);
    const bool drawn = watching && WaitUntil(
                                       [&] {
                                           const std::optional<QImage> screen = Grab();
                                           // The point (2, 2) is in the bar's left corner, away
                                           // from the tray on the right. Until the bar is drawn it
                                           // shows the desktop's colour, which does not match.
                                           return screen && Near(screen->pixel(2, 2), BarColour);
                                       },
                                       10s);
    QDBusConnection::disconnectFromBus(bus.name());
    if (!watching || !drawn || FWaybar->state() != QProcess::Running)
        throw std::runtime_error("waybar's tray did not come up");
}

std::optional<QString> TSwayDesktop::Run(const QString& program, const QStringList& arguments,
                                         std::chrono::milliseconds limit) const
{
    const std::optional<QByteArray> output = RunTool(program, arguments, ToolEnvironment(), limit);
    if (!output)
        return std::nullopt;
    // A tool that succeeds without printing gives an empty string, not nullopt; CloseView() and
    // Screenshot() rely on this difference.
    return QString::fromLocal8Bit(*output);
}

std::vector<TSwayDesktop::TView> TSwayDesktop::Views(qint64 pid) const
{
    std::vector<TView> views;
    const std::optional<QString> tree =
        Run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    // A failed swaymsg looks the same to the caller as a desktop without windows.
    if (!tree)
        return views;
    CollectViews(QJsonDocument::fromJson(tree->toUtf8()).object(), views);
    // Only the exact process counts; windows of its child processes are dropped.
    if (pid != 0)
        std::erase_if(views, [pid](const TView& view) { return view.Pid != pid; });
    return views;
}

bool TSwayDesktop::CloseView(qint64 id) const
{
    // Success means that sway took the command, not that the window is gone: the program gets a
    // close request and may take time or ask the user. Poll Views() to see it disappear.
    return Run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1]").arg(id), QStringLiteral("kill")}).has_value();
}

QStringList TSwayDesktop::RegisteredItems() const
{
    QStringList items;
    {
        // connectToBus() returns the existing connection when a name is reused, so a fresh UUID
        // gives each call its own, and disconnectFromBus() has to be given the same name.
        QDBusConnection bus = QDBusConnection::connectToBus(FBusAddress, QUuid::createUuid().toString());
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                               QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
        if (watcher.isValid())
            items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        QDBusConnection::disconnectFromBus(bus.name());
    }
    return items;
}

qint64 TSwayDesktop::ServicePid(const QString& service) const
{
    qint64 pid = 0;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(FBusAddress, QUuid::createUuid().toString());
        const QDBusReply<uint> reply = bus.interface()->servicePid(service);
        // A name without an owner gives an error reply, which leaves pid at 0.
        if (reply.isValid())
            pid = reply.value();
        QDBusConnection::disconnectFromBus(bus.name());
    }
    return pid;
}

bool TSwayDesktop::CallItem(const QString& item, const QString& method, const QVariantList& arguments) const
{
    bool answered = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(FBusAddress, QUuid::createUuid().toString());
        // Splits at the first slash, which stays with the path: ":1.7/StatusNotifierItem" gives
        // ":1.7" and "/StatusNotifierItem". An item without a slash is all service and gets the
        // default path below.
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        const QString path = item.mid(service.size());
        QDBusInterface itemInterface(service, path.isEmpty() ? QStringLiteral("/StatusNotifierItem") : path,
                                     QStringLiteral("org.kde.StatusNotifierItem"), bus);
        // An error reply, for instance for an unknown method, or a timeout has another message
        // type and counts as not answered.
        answered =
            itemInterface.callWithArgumentList(QDBus::Block, method, arguments).type() == QDBusMessage::ReplyMessage;
        QDBusConnection::disconnectFromBus(bus.name());
    }
    return answered;
}

std::optional<QImage> TSwayDesktop::Grab() const
{
    const QString path = QString::fromStdString(FDir.file("grab.png"));
    if (!Screenshot(path))
        return std::nullopt;
    // The pixels are loaded into memory, so pictures from earlier calls stay usable although the
    // next grab overwrites the same file.
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool TSwayDesktop::Screenshot(const QString& path) const
{
    return Run(QStringLiteral("grim"), {path}, 20s).has_value();
}

QRect TSwayDesktop::TrayIcons(const QImage& screen)
{
    // One rectangle around all icons together, so a second icon makes it wider and does not give a
    // second result.
    return Unlike(screen, QRect(0, 0, screen.width(), BarHeight), BarColour);
}

QRect TSwayDesktop::Drawn(const QImage& screen, const QRect& area)
{
    // Cuts the bar off the area first: on a 1024 by 768 screen, an area at (0, 0) of 200 by 100
    // becomes (0, 30) of 200 by 70.
    return Unlike(screen, area.intersected(QRect(0, BarHeight, screen.width(), screen.height() - BarHeight)),
                  DesktopColour);
}

// Works in two passes over the picture: the first finds the box from long background runs, the
// second cuts its inside into rows.
std::optional<TSwayDesktop::TDrawnMenu> TSwayDesktop::FindMenu(const QImage& screen)
{
    const auto background = [](QRgb pixel) { return Near(pixel, MenuColour); };
    // The box: the lines that hold a long run of the menu's background, and the widest such runs.
    constexpr int LongRun = 100;
    TDrawnMenu menu;
    for (int y = 0; y < screen.height(); ++y) {
        int runStart = -1;
        // Goes one column past the edge, where inRun is false, so that a run reaching the right
        // border is closed as well.
        for (int x = 0; x <= screen.width(); ++x) {
            const bool inRun = x < screen.width() && background(screen.pixel(x, y));
            if (inRun && runStart < 0)
                runStart = x;
            if (!inRun && runStart >= 0) {
                // A run from x = 300 up to 520 adds a strip 220 wide and 1 high. Lines broken up
                // by text may add nothing, but the union spans them once lines above and below
                // have counted.
                if (x - runStart >= LongRun)
                    menu.Box |= QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    // A null box has height 0, so this also covers a screen without any long run.
    if (menu.Box.height() < 40)
        return std::nullopt;
    // Rows: bands of lines with anything but the background inside the box's margins; separators are a line or two
    // high.
    const QRect inner = menu.Box.adjusted(4, 2, -4, -2);
    // -1 means that no band is open; the two flags collect what was seen in the band since it
    // opened.
    int bandStart = -1;
    bool dark = false;
    bool highlighted = false;
    // The extra line past the bottom reads no pixels, since the inner loop's condition fails at
    // once; it leaves `drawn` false and so closes a band that touches the lower edge.
    for (int y = inner.top(); y <= inner.bottom() + 1; ++y) {
        bool drawn = false;
        for (int x = inner.left(); y <= inner.bottom() && x <= inner.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            if (background(pixel))
                continue;
            drawn = true;
            // Text of a row that acts is dark, with its brightest channel below 100; greyed-out
            // text stays lighter and leaves the row disabled.
            if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 100)
                dark = true;
            if (Near(pixel, HighlightColour))
                highlighted = true;
        }
        if (drawn && bandStart < 0)
            bandStart = y;
        if (!drawn && bandStart >= 0) {
            // A band from y = 100 to 113 is closed at 114 and becomes a row 14 high, while a
            // separator of 2 lines is dropped. A highlighted row is as high as its highlight,
            // others only as high as their text.
            if (y - bandStart >= 5)
                menu.Rows.push_back(
                    {QRect(inner.left(), bandStart, inner.width(), y - bandStart), dark || highlighted});
            bandStart = -1;
            // Reset for dropped bands too, otherwise a dark separator would make the row after it
            // look enabled.
            dark = false;
            highlighted = false;
        }
    }
    return menu;
}

QString TSwayDesktop::Log() const
{
    // Takes the last 4000 characters of each log, where the reason for a failure usually stands.
    return QStringLiteral("sway: ") + ReadFile(FDir.file("sway.log")).right(4000) + QStringLiteral("\nwaybar: ") +
           ReadFile(FDir.file("waybar.log")).right(4000);
}
