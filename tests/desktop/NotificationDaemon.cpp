/*
 * Runs a private session bus and a dunst on it, and asks dunst through dunstctl what it has shown.
 * Both classes start their process in the constructor and return only when it answers, or throw.
 * The bus must be created first and outlive the daemon: its address is copied into the environment
 * that dunst and each dunstctl call receive, which is how they meet on the same bus.
 */
#include "NotificationDaemon.h"

#include "DesktopProcesses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <fstream>
#include <stdexcept>

using namespace std::chrono_literals;

QString TSessionBus::Missing()
{
    // Covers the tools of both classes, so a test that needs only the bus also asks for dunst.
    const QStringList missing = MissingTools({"dbus-daemon", "dunst", "dunstctl"});
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(", ")) +
           QStringLiteral(" not installed (Debian: apt-get install dbus-daemon dunst)");
}

TSessionBus::TSessionBus(const QProcessEnvironment& environment)
{
    FDaemon.setProcessEnvironment(environment);
    // With --nofork the daemon stays the very process that FDaemon holds, so stopping FDaemon
    // stops the bus. The 1 in --print-address is the descriptor for standard output, which is read
    // below.
    FDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForStarted(5000))
        throw std::runtime_error("dbus-daemon did not start");
    // Its first line is the address, once it listens.
    for (int tries = 0; tries < 100 && !FDaemon.canReadLine(); ++tries)
        FDaemon.waitForReadyRead(100);
    // The loop above waits at most about 10 seconds for a whole line. If the daemon ended or
    // stayed silent, the line read here is empty and the constructor throws.
    FAddress = QString::fromLocal8Bit(FDaemon.readLine()).trimmed();
    if (FAddress.isEmpty()) {
        // A throwing constructor skips the destructor, so the process is stopped here; its error
        // text stays readable after it has ended.
        StopProcess(FDaemon);
        throw std::runtime_error("dbus-daemon gave no address: " + FDaemon.readAllStandardError().toStdString());
    }
}

TSessionBus::~TSessionBus()
{
    StopProcess(FDaemon);
}

QProcessEnvironment TSessionBus::Environment(const TXvfbDesktop& desktop) const
{
    QProcessEnvironment environment = desktop.Environment();
    // Changes a copy of the desktop's environment, so several buses can serve the same desktop.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    return environment;
}

TNotificationDaemon::TNotificationDaemon(const TXvfbDesktop& desktop, const TSessionBus& bus,
                                         const QString& markedEntry)
    : FEnvironment(bus.Environment(desktop))
{
    // Nothing of the machine's own settings: dunst's built-in ones, with bodies read as markup as in the settings
    // that Debian installs (dunst then says "body-markup" among its capabilities).
    FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(FDir.path().string()));
    // The [marked] section is a dunst rule: a notification carrying this desktop entry gets the
    // mark as its icon. The icon path in History therefore tells whether the program sent the
    // entry. The file is closed at the end of the statement, before dunst reads it.
    std::ofstream(FDir.file("dunstrc")) << "[global]\n    markup = full\n[marked]\n    desktop_entry = "
                                        << markedEntry.toStdString() << "\n    new_icon = " << MarkIcon().toStdString()
                                        << "\n";
    // A picture of a few pixels, which dunst loads for the marked notifications (ImageMagick, which the desktop
    // tests have for their screenshots, draws it).
    QProcess::execute(QStringLiteral("convert"),
                      {QStringLiteral("-size"), QStringLiteral("4x4"), QStringLiteral("xc:red"), MarkIcon()});
    FDunst.setProcessEnvironment(FEnvironment);
    FDunst.setProcessChannelMode(QProcess::MergedChannels);
    FDunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QString::fromStdString(FDir.file("dunstrc"))});
    // A started process may not be on the bus yet, so readiness means that dunstctl gets a number
    // back. A count of 0 is enough, since only the presence of an answer is tested.
    const bool up = FDunst.waitForStarted(5000) &&
                    WaitUntilReady(
                        FDunst, [this] { return Count(QStringLiteral("displayed")).has_value(); }, 10s);
    if (!up) {
        // Collected before the stop for the error message; the channels are merged, so it holds
        // both output and errors.
        const std::string output = FDunst.readAll().toStdString();
        StopProcess(FDunst);
        throw std::runtime_error("dunst did not come up: " + output);
    }
}

TNotificationDaemon::~TNotificationDaemon()
{
    StopProcess(FDunst);
}

std::optional<QString> TNotificationDaemon::Control(const QStringList& arguments) const
{
    // Uses the same environment as dunst itself; with another bus address dunstctl would ask a
    // different daemon or none.
    const std::optional<QByteArray> output =
        RunTool(QStringLiteral("dunstctl"), arguments, FEnvironment, std::chrono::seconds(10));
    if (!output)
        return std::nullopt;
    return QString::fromUtf8(*output);
}

std::optional<int> TNotificationDaemon::Count(const QString& which) const
{
    const std::optional<QString> answer = Control({QStringLiteral("count"), which});
    bool ok = false;
    // An answer of "2" and a newline gives 2. Without an answer, or with text that is no number,
    // ok stays false and the result is nullopt, so a failed query is not mistaken for zero
    // notifications.
    const int count = answer ? answer->trimmed().toInt(&ok) : 0;
    return ok ? std::optional<int>(count) : std::nullopt;
}

bool TNotificationDaemon::InvokeDefaultAction() const
{
    // The 0 is the position on screen, counted from the top. True says that the command went
    // through, not that the program reacted to the action.
    return Control({QStringLiteral("action"), QStringLiteral("0")}).has_value();
}

bool TNotificationDaemon::CloseAll() const
{
    return Control({QStringLiteral("close-all")}).has_value();
}

std::optional<std::vector<TShownNotification>> TNotificationDaemon::History() const
{
    // dunst's history holds notifications that have left the screen, so one still displayed is not
    // in this list.
    const std::optional<QString> answer = Control({QStringLiteral("history")});
    if (!answer)
        return std::nullopt;
    // {"type": "aa{sv}", "data": [[{"summary": {"type": "s", "data": "..."}, ...}, ...]]}
    const QJsonDocument document = QJsonDocument::fromJson(answer->toUtf8());
    const QJsonArray outer = document.object().value(QStringLiteral("data")).toArray();
    // Text that is not JSON gives a document that is no object, hence nullopt. An empty history
    // still has its one inner array, "data": [[]], and gives an empty vector instead.
    if (!document.isObject() || outer.size() != 1)
        return std::nullopt;
    std::vector<TShownNotification> shown;
    for (const QJsonValue& entry : outer.at(0).toArray()) {
        const QJsonObject fields = entry.toObject();
        // Each value sits in an object beside its D-Bus type, so two lookups are needed. A missing
        // field yields an empty string or 0 and the entry is kept.
        const auto field = [&](const char* name) {
            return fields.value(QLatin1String(name)).toObject().value(QStringLiteral("data"));
        };
        // Filled by position, so the order here must follow the members of TShownNotification.
        shown.push_back({field("appname").toString(), field("summary").toString(), field("body").toString(),
                         field("icon_path").toString(), field("id").toInt()});
    }
    return shown;
}
