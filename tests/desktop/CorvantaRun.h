#pragma once

#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Makes `dir` the folder of a run of the program: a copy of the corvanta binary (not a link: the program finds its
// folder through /proc/self/exe, which resolves links), an empty home and a private runtime folder, and the
// configuration as kestrune.ini beside the binary unless `configText` is nullopt. Throws
// std::filesystem::filesystem_error or std::runtime_error.
void PrepareRunFolder(const testsupport::TempDir& dir, const std::optional<std::string>& configText);

// One run of the real corvanta binary on a test desktop, from a folder of its own: a copy of the binary with the
// given configuration beside it (a kestrune.ini there is the one the program uses), started with a status file.
// Its home (<folder>/home) and runtime folder (<folder>/run) are the folder's too, so runs never meet.
class TCorvantaRun {
public:
    // Writes the folder; no kestrune.ini beside the binary when `configText` is nullopt. Throws
    // std::filesystem::filesystem_error or std::runtime_error.
    TCorvantaRun(const TXvfbDesktop& desktop, const std::optional<std::string>& configText);
    // Kills the program if it still runs.
    ~TCorvantaRun();
    TCorvantaRun(const TCorvantaRun&) = delete;
    TCorvantaRun& operator=(const TCorvantaRun&) = delete;

    // A variable of the program's environment, over the desktop's; takes effect at the next start.
    void SetEnvironment(const QString& name, const QString& value) { FEnvironment.insert(name, value); }
    // Where the program keeps its state ($XDG_STATE_HOME), unless SetEnvironment says otherwise.
    std::string StateFolder() const { return FDir.file("state"); }

    // From the next start on the program runs as testsupport::OtherUser, which then owns the whole folder (needs
    // root). Throws std::filesystem::filesystem_error.
    void RunAsOtherUser();
    // The program's process id; 0 while it does not run.
    qint64 Pid() const { return FProcess.processId(); }

    // `corvanta --status-file <folder>/status.txt` and `extra`; false when it did not start.
    bool Start(const QStringList& extra = {});
    // The same in a mount namespace of its own in which `resolvConf` is /etc/resolv.conf (needs root). The
    // program's pid is the one started: unshare and the shell exec it.
    bool StartWithResolvConf(const std::string& resolvConf, const QStringList& extra = {});
    // The same inside the network namespace at `namespacePath` (/run/netns/<name>; needs root). The program's pid is
    // the one started: nsenter execs it.
    bool StartInNetworkNamespace(const std::string& namespacePath, const QStringList& extra = {});
    // Why a private mount namespace with a file mounted over /etc/resolv.conf cannot be made here; empty when it can.
    static std::string PrivateResolvConfProblem();
    // Another start of the same binary, with the same folders, run to its end: its exit code, or nullopt when it
    // crashed or still ran after `limit` (it is then killed). `output` gets what it wrote.
    std::optional<int> RunAgain(const QStringList& arguments, std::chrono::milliseconds limit,
                                QString* output = nullptr) const;
    // The folder of the copy, and a path in it.
    std::string File(const std::string& name) const { return FDir.file(name); }
    bool Running() const { return FProcess.state() == QProcess::Running; }

    // The tray icon's window (the program's window of tray size) once it is embedded, or 0 after `limit`.
    qulonglong WaitForIcon(std::chrono::milliseconds limit) const;
    // The pop-up menu: a visible window of the program that is neither the icon nor one of its named windows.
    bool MenuOpen(qulonglong icon) const;
    // A click (count 2: a double-click) in the middle of the icon.
    void ClickIcon(qulonglong icon, int button, int count = 1) const;
    // A right click on the icon, and the menu open within `perTry`. On a loaded machine X can drop the menu's
    // pointer grab while the click is still being delivered, and the menu closes again at once, so three tries are
    // allowed.
    bool OpenMenu(qulonglong icon, std::chrono::milliseconds perTry = std::chrono::seconds(5)) const;

    // The status file's rows, each split into its cells; empty while there is no file.
    std::vector<QStringList> Status() const;

    // SIGTERM.
    void Terminate();
    // SIGKILL: the program ends without cleaning up.
    void Kill();
    // True when the program ended within `limit`; ExitCode() is then its exit code (-1: it crashed).
    bool WaitForExit(std::chrono::milliseconds limit);
    int ExitCode() const;
    // What the program wrote to stdout and stderr so far, for failure messages.
    QString Output();

    std::string ConfigPath() const { return FDir.file("kestrune.ini"); }
    std::string ConfigText() const;
    // The configuration file's inode: writes replace the file, so a write shows as a new inode. 0 when missing.
    ino_t ConfigInode() const;

private:
    QProcessEnvironment Environment() const;

    const TXvfbDesktop& FDesktop;
    testsupport::TempDir FDir{"corvanta-desktop-"};
    QProcess FProcess;
    QProcessEnvironment FEnvironment;
    QString FOutput;
    bool FOtherUser = false;
};
