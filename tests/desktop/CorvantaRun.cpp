/*
 * Runs the real program in a folder of its own and drives it from outside, through its process,
 * its windows and its files. The constructor fills the folder; settings such as the environment or
 * another user must come before one of the start methods, which share FProcess and the status file
 * path. A start returns once the process is launched, not once the program is ready, so callers
 * then poll Status or WaitForIcon. The icon's window id found there is what the click and menu
 * methods work on. Terminate is followed by WaitForExit, and only then does ExitCode mean
 * anything.
 */
#include "CorvantaRun.h"

#include "OtherUser.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The program's own windows, which are not its menu.
const QStringList NamedWindows{QStringLiteral("Mailbox Info"), QStringLiteral("Settings"),
                               QStringLiteral("About Corvanta")};

// The notification area's icons are at most this big on any tray.
constexpr int TraySize = 64;

// The middle of the icon, about 22 x 34 pixels in trayer.
constexpr int IconX = 11;
constexpr int IconY = 17;

} // namespace

void PrepareRunFolder(const testsupport::TempDir& dir, const std::optional<std::string>& configText)
{
    const std::filesystem::path binary = dir.path() / "corvanta";
    std::filesystem::copy_file(CORVANTA_BINARY, binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir.path() / "home");
    std::filesystem::create_directory(dir.path() / "run");
    // The XDG rules want the runtime folder open to its owner alone, so the mode is set to 0700
    // whatever the umask left.
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    // No value means no file, while an empty string still makes an empty one.
    if (!configText)
        return;
    std::ofstream config(dir.file("kestrune.ini"), std::ios::binary);
    config << *configText;
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // catches both.
    if (!config.flush())
        throw std::runtime_error("cannot write " + dir.file("kestrune.ini"));
}

TCorvantaRun::TCorvantaRun(const TXvfbDesktop& desktop, const std::optional<std::string>& configText)
    : FDesktop(desktop)
{
    PrepareRunFolder(FDir, configText);
}

QProcessEnvironment TCorvantaRun::Environment() const
{
    QProcessEnvironment environment = FDesktop.Environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.file("home")));
    // Without this variable XDG programs fall back to .config under HOME, which is the folder's
    // own; an inherited value would lead out of it.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(StateFolder()));
    // Goes last so that a variable set by the test wins over the desktop's and over those set
    // above.
    for (const QString& name : FEnvironment.keys())
        environment.insert(name, FEnvironment.value(name));
    return environment;
}

TCorvantaRun::~TCorvantaRun()
{
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        // Waits here, while FDir still exists, so that the program is normally gone before its
        // folder's object is destroyed.
        FProcess.waitForFinished(5000);
    }
}

void TCorvantaRun::RunAsOtherUser()
{
    FOtherUser = true;
    const uid_t id = testsupport::OtherUser::Id();
    const auto own = [id](const std::filesystem::path& path) {
        if (::lchown(path.c_str(), id, id) != 0)
            throw std::filesystem::filesystem_error("lchown", path, std::error_code(errno, std::generic_category()));
    };
    // The recursive iterator yields what is inside the folder but not the folder itself, so that
    // is handed over separately. Files a test adds after this call keep the test's own user.
    own(FDir.path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir.path()))
        own(entry.path());
    // Runs in the child between fork and exec, so the test process keeps its user. _exit ends a
    // child that could not switch without running the exit handlers it copied from the test.
    FProcess.setChildProcessModifier([] {
        if (!testsupport::OtherUser::Become())
            ::_exit(127);
    });
}

bool TCorvantaRun::Start(const QStringList& extra)
{
    FProcess.setProcessEnvironment(Environment());
    // Puts stderr into the stream that Output reads, so messages from both show up there.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setWorkingDirectory(QString::fromStdString(FDir.path().string()));
    FProcess.start(QString::fromStdString(FDir.file("corvanta")),
                   QStringList{QStringLiteral("--status-file"), QString::fromStdString(FDir.file("status.txt"))} +
                       extra);
    return FProcess.waitForStarted(5000);
}

namespace {

// unshare makes the namespace; the shell mounts the file over /etc/resolv.conf there and execs the rest, which
// it takes as its arguments, never as text.
QStringList InPrivateMountNamespace(const std::string& resolvConf, const QStringList& command)
{
    // After -c and the script, sh takes the next argument as $0 and the rest as "$@": $0 is the
    // file to mount, the others the command. The quotes keep a path with blanks in one piece, &&
    // stops the command when the mount fails, and private propagation keeps the mount from
    // reaching the outer namespace.
    return QStringList{QStringLiteral("--mount"),
                       QStringLiteral("--propagation"),
                       QStringLiteral("private"),
                       QStringLiteral("--"),
                       QStringLiteral("/bin/sh"),
                       QStringLiteral("-c"),
                       QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\""),
                       QString::fromStdString(resolvConf)} +
           command;
}

} // namespace

bool TCorvantaRun::StartWithResolvConf(const std::string& resolvConf, const QStringList& extra)
{
    FProcess.setProcessEnvironment(Environment());
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setWorkingDirectory(QString::fromStdString(FDir.path().string()));
    FProcess.start(QStringLiteral("unshare"),
                   InPrivateMountNamespace(resolvConf, QStringList{QString::fromStdString(FDir.file("corvanta")),
                                                                   QStringLiteral("--status-file"),
                                                                   QString::fromStdString(FDir.file("status.txt"))} +
                                                           extra));
    // True says only that unshare started; a failed mount shows later, as an early exit with its
    // message in Output().
    return FProcess.waitForStarted(5000);
}

bool TCorvantaRun::StartInNetworkNamespace(const std::string& namespacePath, const QStringList& extra)
{
    FProcess.setProcessEnvironment(Environment());
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setWorkingDirectory(QString::fromStdString(FDir.path().string()));
    FProcess.start(QStringLiteral("nsenter"),
                   QStringList{QStringLiteral("--net=") + QString::fromStdString(namespacePath), QStringLiteral("--"),
                               QString::fromStdString(FDir.file("corvanta")), QStringLiteral("--status-file"),
                               QString::fromStdString(FDir.file("status.txt"))} +
                       extra);
    return FProcess.waitForStarted(5000);
}

std::string TCorvantaRun::PrivateResolvConfProblem()
{
    // The same steps on a file that says what it is, read back from inside.
    testsupport::TempDir dir("corvanta-resolv-");
    const std::string probe = dir.file("resolv.conf");
    {
        std::ofstream file(probe);
        file << "# corvanta probe\n";
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"),
                  InPrivateMountNamespace(probe, {QStringLiteral("cat"), QStringLiteral("/etc/resolv.conf")}));
    if (!process.waitForStarted(5000))
        return "unshare (util-linux) cannot be started";
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return "unshare did not end";
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    // The exit code alone is not enough: the text must be the probe's, which proves that the mount
    // was in place.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !output.contains(QStringLiteral("# corvanta probe")))
        return "no private mount namespace with its own /etc/resolv.conf (needs root): " +
               output.trimmed().toStdString();
    return std::string();
}

std::optional<int> TCorvantaRun::RunAgain(const QStringList& arguments, std::chrono::milliseconds limit,
                                          QString* output) const
{
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QString::fromStdString(FDir.path().string()));
    process.start(QString::fromStdString(FDir.file("corvanta")), arguments);
    // The limit counts from the moment the process has started; the start itself may take up to 5
    // s more.
    const bool ended = process.waitForStarted(5000) && process.waitForFinished(static_cast<int>(limit.count()));
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    if (!ended || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process.exitCode();
}

qulonglong TCorvantaRun::WaitForIcon(std::chrono::milliseconds limit) const
{
    qulonglong icon = 0;
    // Zero stands for "not found yet". The size is what tells the icon from the program's other
    // windows: about 22 x 34 fits within 64 x 64.
    WaitUntil(
        [&] {
            for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(QStringLiteral("corvanta"), true)) {
                if (window.Width > 0 && window.Width <= TraySize && window.Height > 0 && window.Height <= TraySize)
                    icon = window.Id;
            }
            return icon != 0;
        },
        limit);
    return icon;
}

bool TCorvantaRun::MenuOpen(qulonglong icon) const
{
    for (const TXvfbDesktop::TWindow& window : FDesktop.Windows(QStringLiteral("corvanta"), true)) {
        // Whatever is left after the icon and the known titles counts as the menu, so a new window
        // of the program needs its title in NamedWindows. Pass the id from WaitForIcon: with 0 the
        // icon itself would be taken for a menu.
        if (window.Id != icon && !NamedWindows.contains(window.Name))
            return true;
    }
    return false;
}

void TCorvantaRun::ClickIcon(qulonglong icon, int button, int count) const
{
    FDesktop.Click(icon, IconX, IconY, button, count);
}

bool TCorvantaRun::OpenMenu(qulonglong icon, std::chrono::milliseconds perTry) const
{
    // Each try clicks again and waits up to perTry, so the default of 5 s can add up to about 15
    // s.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ClickIcon(icon, 3);
        if (WaitUntil([&] { return MenuOpen(icon); }, perTry))
            return true;
    }
    return false;
}

std::vector<QStringList> TCorvantaRun::Status() const
{
    QFile file(QString::fromStdString(FDir.file("status.txt")));
    std::vector<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(file.readAll());
    // Empty lines are dropped, but empty cells are kept by the split at tabs below, so a column
    // keeps its index even when cells before it are blank.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        rows.push_back(line.split(QLatin1Char('\t')));
    }
    return rows;
}

void TCorvantaRun::Terminate()
{
    FProcess.terminate();
}

void TCorvantaRun::Kill()
{
    FProcess.kill();
    FProcess.waitForFinished(5000);
}

bool TCorvantaRun::WaitForExit(std::chrono::milliseconds limit)
{
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended.
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(static_cast<int>(limit.count())))
        return false;
    return true;
}

int TCorvantaRun::ExitCode() const
{
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QString TCorvantaRun::Output()
{
    // readAll hands out each byte once, so the text is gathered in FOutput and a later call still
    // returns all of it.
    FOutput += QString::fromLocal8Bit(FProcess.readAll());
    return FOutput;
}

std::string TCorvantaRun::ConfigText() const
{
    // A missing file reads as an empty string, the same as an empty one; ConfigInode tells the two
    // apart.
    std::ifstream file(FDir.file("kestrune.ini"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ino_t TCorvantaRun::ConfigInode() const
{
    struct stat info {};
    return ::stat(FDir.file("kestrune.ini").c_str(), &info) == 0 ? info.st_ino : 0;
}
