/*
 * Runs the program on a Sway desktop from a folder of its own and lets tests follow its windows,
 * tray item, output and exit. The constructor prepares the folder, and Start() launches the
 * program with its home, state and runtime folders inside it. Windows and items are looked up
 * through the desktop, while output is read back from a file there.
 */
#include "SwayCorvantaRun.h"

#include "CorvantaRun.h"

#include <QDir>
#include <QFile>

TSwayCorvantaRun::TSwayCorvantaRun(const TSwayDesktop& desktop, const std::string& configText) : FDesktop(desktop)
{
    PrepareRunFolder(FDir, configText);
    desktop.HandOver(FDir.path());
}

TSwayCorvantaRun::~TSwayCorvantaRun()
{
    // Kills a program that a test left running, and waits at most five seconds for it to end.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TSwayCorvantaRun::Start()
{
    QProcessEnvironment environment = FDesktop.Environment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.file("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(FDir.file("run")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(FDir.file("state")));
    // Wayland clients look up a relative socket name below XDG_RUNTIME_DIR, which now points to
    // this run's folder, so this has to be an absolute path.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), FDesktop.WaylandSocket());
    FProcess.setProcessEnvironment(environment);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setStandardOutputFile(QString::fromStdString(FDir.file("output.txt")));
    FProcess.setWorkingDirectory(QString::fromStdString(FDir.path().string()));
    // setpriv execs the program, so the pid started is the program's.
    const QStringList command =
        FDesktop.Command(QString::fromStdString(FDir.file("corvanta")),
                         {QStringLiteral("--status-file"), QString::fromStdString(FDir.file("status.txt"))});
    FProcess.start(command.first(), command.mid(1));
    // True means only that the process started; its tray item may register later.
    return FProcess.waitForStarted(5000);
}

std::vector<TSwayDesktop::TView> TSwayCorvantaRun::ViewsNamed(const QString& title) const
{
    std::vector<TSwayDesktop::TView> views = Views();
    std::erase_if(views, [&](const TSwayDesktop::TView& view) { return view.Name != title; });
    return views;
}

QString TSwayCorvantaRun::Item() const
{
    // Qt names the item's service after the process: org.kde.StatusNotifierItem-<pid>-<n>, or a unique name.
    for (const QString& item : FDesktop.RegisteredItems()) {
        // An item such as ":1.42/StatusNotifierItem" yields ":1.42"; comparing process ids works
        // for either form of name.
        if (FDesktop.ServicePid(item.section(QLatin1Char('/'), 0, 0)) == Pid())
            return item;
    }
    return QString();
}

bool TSwayCorvantaRun::WaitForExit(std::chrono::milliseconds limit)
{
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first.
    return FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(static_cast<int>(limit.count()));
}

int TSwayCorvantaRun::ExitCode() const
{
    // Meaningful only once the program has ended; a crash gives -1.
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QString TSwayCorvantaRun::Output() const
{
    QFile file(QString::fromStdString(FDir.file("output.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
