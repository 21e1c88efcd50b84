/*
 * Provides a private X display for tests and drives it through command-line tools. The constructor
 * looks for a free display number, starts Xvfb there and, unless told otherwise, a tray host, and
 * throws if two attempts fail. Window searches, clicks, keys and screenshots all go through Run,
 * which starts a tool with the environment of this display. Nothing about windows is cached, so
 * ids and sizes describe the moment of the call and a window may be gone by the next one.
 */
#include "XvfbDesktop.h"

#include "DesktopProcesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <stdexcept>

namespace {

// Displays tried for Xvfb; a display whose socket or lock exists belongs to someone else.
constexpr int FirstDisplay = 90;
// Both ends are included, which gives 100 candidates; the error text in Start repeats the range.
constexpr int LastDisplay = 189;

QString SocketOf(int display)
{
    return QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
}

QString LockOf(int display)
{
    return QStringLiteral("/tmp/.X%1-lock").arg(display);
}

// Drains the process's buffer, so a second call returns only what was printed since.
QString OutputOf(QProcess& process)
{
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

} // namespace

// Polls every 50 ms. The condition is tested before the clock, so it runs at least once even with
// a limit of zero, and a slow condition can exceed the limit. The thread sleeps without running an
// event loop.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count())
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool TXvfbDesktop::Available()
{
    return Missing().isEmpty();
}

QString TXvfbDesktop::Missing()
{
    // The tray host is required here even for a desktop that will be created with TTray::None.
    const QStringList missing = MissingTools({"Xvfb", "trayer", "xdotool", "import"});
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) +
           QStringLiteral(" not installed (Debian: apt-get install xvfb xauth trayer xdotool imagemagick)");
}

TXvfbDesktop::TXvfbDesktop(TTray tray) : FTray(tray)
{
    // A loaded machine can be slow to bring a tray host up; one more display is tried before giving up.
    std::string failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure = Start();
        if (failure.empty())
            return;
    }
    throw std::runtime_error(failure);
}

// Returns an empty string on success and the reason otherwise, so the constructor can try again
// and throw only the last reason. Each call scans the displays from the beginning.
std::string TXvfbDesktop::Start()
{
    FDisplay = -1;
    for (int display = FirstDisplay; display <= LastDisplay && FDisplay < 0; ++display) {
        // Either file is enough to skip the number, and that costs no process start. A race with
        // another server is still possible and is settled in StartXvfb.
        if (QFileInfo::exists(SocketOf(display)) || QFileInfo::exists(LockOf(display)))
            continue;
        if (StartXvfb(display))
            FDisplay = display;
    }
    if (FDisplay < 0)
        return "Xvfb did not start on any display from :90 to :189";
    if (FTray == TTray::None)
        return std::string();

    FTrayer = std::make_unique<QProcess>();
    FTrayer->setProcessEnvironment(Environment());
    FTrayer->setProcessChannelMode(QProcess::MergedChannels);
    FTrayer->start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                    QStringLiteral("36"), QStringLiteral("--transparent"), QStringLiteral("false")});
    // The tray host counts as up once it has a window, visible or not, which is why the search is
    // not limited to visible ones.
    const bool up = FTrayer->waitForStarted(5000) &&
                    WaitUntilReady(
                        *FTrayer, [this] { return !Windows("trayer", false).empty(); }, std::chrono::seconds(20));
    if (up)
        return std::string();
    // The output is collected before the process is stopped. Xvfb is stopped as well, because the
    // next attempt starts a new one.
    const QString output = OutputOf(*FTrayer);
    StopProcess(FTrayer);
    StopProcess(FXvfb);
    return "trayer did not start on " + Display().toStdString() + ": " + output.toStdString();
}

TXvfbDesktop::~TXvfbDesktop()
{
    // The tray host is a client of Xvfb and is stopped before its server.
    StopProcess(FTrayer);
    StopProcess(FXvfb);
}

// Returns true only when the server on this display is the one started here; on failure the
// process is cleaned up, so that Start can go on with the next number.
bool TXvfbDesktop::StartXvfb(int display)
{
    FXvfb = std::make_unique<QProcess>();
    FXvfb->setProcessChannelMode(QProcess::MergedChannels);
    FXvfb->start(QStringLiteral("Xvfb"),
                 {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!FXvfb->waitForStarted(5000)) {
        FXvfb.reset();
        return false;
    }
    // Up once it listens and the display's lock names this Xvfb: another test may have taken the same display a
    // moment earlier, and then this Xvfb exits while the other one's socket already exists.
    const QString ownPid = QString::number(FXvfb->processId());
    const auto ours = [&] {
        // The X server pads the process id in its lock file with blanks and ends it with a
        // newline, so "      4242" has to be trimmed before it can equal "4242". A lock that does
        // not exist yet counts as not ours, and the wait goes on.
        QFile lock(LockOf(display));
        return lock.open(QIODevice::ReadOnly) && QString::fromLatin1(lock.readAll()).trimmed() == ownPid;
    };
    if (WaitUntilReady(
            *FXvfb, [&] { return QFileInfo::exists(SocketOf(display)) && ours(); }, std::chrono::seconds(10)))
        return true;
    StopProcess(FXvfb);
    return false;
}

// Starts from the environment of the test process and turns programs towards this display. Forcing
// xcb and dropping WAYLAND_DISPLAY keep Qt programs off a Wayland session of the machine, and
// dropping the bus address keeps them off its session bus; a test that needs a bus adds its own
// address afterwards, as TXfcePanel does.
QProcessEnvironment TXvfbDesktop::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), Display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// No value means the tool failed, which differs from an empty string: a tool may succeed and print
// nothing.
std::optional<QString> TXvfbDesktop::Run(const QString& program, const QStringList& arguments,
                                         std::chrono::milliseconds limit) const
{
    const std::optional<QByteArray> output = RunTool(program, arguments, Environment(), limit);
    if (!output)
        return std::nullopt;
    return QString::fromLocal8Bit(*output);
}

// Lists the ids with one xdotool search and then runs xdotool twice more for each window, so a
// call gets slower with the number of matches. xdotool takes the class name as a regular
// expression, so the dot in "wrapper-2.0" matches any character.
std::vector<TXvfbDesktop::TWindow> TXvfbDesktop::Windows(const QString& className, bool onlyVisible) const
{
    QStringList arguments{QStringLiteral("search")};
    if (onlyVisible)
        arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--classname") << className;
    // xdotool answers 1 when nothing matched.
    const std::optional<QString> ids = Run(QStringLiteral("xdotool"), arguments);
    std::vector<TWindow> windows;
    if (!ids)
        return windows;
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    for (const QString& line : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        TWindow window;
        window.Id = line.trimmed().toULongLong();
        const QString id = QString::number(window.Id);
        // A window that closed after the search stays in the list with an empty name, and without
        // a geometry match its size is not filled in.
        window.Name =
            Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).value_or(QString()).trimmed();
        const QRegularExpressionMatch size = geometry.match(
            Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id}).value_or(QString()));
        // "Geometry: 1024x36" gives a width of 1024 and a height of 36.
        if (size.hasMatch()) {
            window.Width = size.captured(1).toInt();
            window.Height = size.captured(2).toInt();
        }
        windows.push_back(window);
    }
    return windows;
}

std::vector<TXvfbDesktop::TWindow> TXvfbDesktop::WindowsNamed(const QString& title) const
{
    // The title is escaped and anchored at both ends because xdotool searches by regular
    // expression; "Settings" must not find "Settings of something".
    const std::optional<QString> ids = Run(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    std::vector<TWindow> windows;
    if (!ids)
        return windows;
    for (const QString& line : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows.push_back({line.trimmed().toULongLong(), title, 0, 0});
    return windows;
}

// Returns 0 when the window is gone or xdotool fails.
int TXvfbDesktop::Width(qulonglong window) const
{
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    const QRegularExpressionMatch size =
        geometry.match(Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::number(window)})
                           .value_or(QString()));
    return size.hasMatch() ? size.captured(1).toInt() : 0;
}

// The coordinates count from the window's top left corner. Moving and clicking are chained in one
// xdotool run, so no second process start comes between them. With a repeat of 2 the end of the
// command reads "click --repeat 2 --delay 80 1": the options must precede the button, and 80 ms is
// short enough for a double-click.
void TXvfbDesktop::Click(qulonglong window, int x, int y, int button, int repeat) const
{
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                          QString::number(x),          QString::number(y),         QStringLiteral("click")};
    if (repeat > 1)
        arguments << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay")
                  << QStringLiteral("80");
    arguments << QString::number(button);
    Run(QStringLiteral("xdotool"), arguments);
}

void TXvfbDesktop::Key(const QString& keys) const
{
    // Without a window argument xdotool sends the key to whatever has the keyboard focus.
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

bool TXvfbDesktop::Screenshot(const QString& path) const
{
    // The root window covers the whole screen. Success is judged by the tool's result alone, as
    // import prints nothing when it works.
    return Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path},
               std::chrono::seconds(20))
        .has_value();
}
