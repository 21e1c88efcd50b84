#pragma once

#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// One run of the real corvanta binary on a test desktop, from a folder of its own: a copy of the binary (the
// program keeps kestrune.ini beside its executable) with the given configuration, started with a status file.
class TCorvantaRun {
public:
    // Writes the folder. Throws std::filesystem::filesystem_error or std::runtime_error.
    TCorvantaRun(const TXvfbDesktop& desktop, const std::string& configText);
    // Kills the program if it still runs.
    ~TCorvantaRun();
    TCorvantaRun(const TCorvantaRun&) = delete;
    TCorvantaRun& operator=(const TCorvantaRun&) = delete;

    // A variable of the program's environment, over the desktop's; takes effect at Start.
    void SetEnvironment(const QString& name, const QString& value) { FEnvironment.insert(name, value); }
    // Where the program keeps its state ($XDG_STATE_HOME): <folder>/state unless set otherwise.
    std::string StateFolder() const { return FDir.file("state"); }

    // `corvanta --status-file <folder>/status.txt`; false when it did not start.
    bool Start();
    bool Running() const { return FProcess.state() == QProcess::Running; }

    // The tray icon's window (the program's window of tray size) once it is embedded, or 0 after `limit`.
    qulonglong WaitForIcon(std::chrono::milliseconds limit) const;
    // The pop-up menu: a visible window of the program that is neither the icon nor one of its named windows.
    bool MenuOpen(qulonglong icon) const;

    // The status file's rows, each split into its cells; empty while there is no file.
    std::vector<QStringList> Status() const;

    // SIGTERM.
    void Terminate();
    // True when the program ended within `limit`; ExitCode() is then its exit code (-1: it crashed).
    bool WaitForExit(std::chrono::milliseconds limit);
    int ExitCode() const;
    // What the program wrote to stdout and stderr so far, for failure messages.
    QString Output();

    std::string ConfigText() const;
    // The configuration file's inode: writes replace the file, so a write shows as a new inode. 0 when missing.
    ino_t ConfigInode() const;

private:
    const TXvfbDesktop& FDesktop;
    testsupport::TempDir FDir{"corvanta-desktop-"};
    QProcess FProcess;
    QProcessEnvironment FEnvironment;
    QString FOutput;
};
