#pragma once

#include "SwayDesktop.h"
#include "TempDir.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// One run of the real corvanta binary on the Wayland test desktop, as the desktop's user, from a folder of its own:
// a copy of the binary with the given kestrune.ini beside it, its own home and runtime folder (the desktop's socket
// is named by its path), and a status file.
class TSwayCorvantaRun {
public:
    // Throws std::filesystem::filesystem_error or std::runtime_error.
    TSwayCorvantaRun(const TSwayDesktop& desktop, const std::string& configText);
    // Kills the program if it still runs.
    ~TSwayCorvantaRun();
    TSwayCorvantaRun(const TSwayCorvantaRun&) = delete;
    TSwayCorvantaRun& operator=(const TSwayCorvantaRun&) = delete;

    // `corvanta --status-file <folder>/status.txt`; false when it did not start.
    bool Start();
    bool Running() const { return FProcess.state() == QProcess::Running; }
    qint64 Pid() const { return FProcess.processId(); }

    // The program's windows in sway's tree.
    std::vector<TSwayDesktop::TView> Views() const { return FDesktop.Views(Pid()); }
    // Its windows titled `title`.
    std::vector<TSwayDesktop::TView> ViewsNamed(const QString& title) const;

    // The program's StatusNotifierItem as the watcher registered it ("service/path"), or empty.
    QString Item() const;

    void Terminate() { FProcess.terminate(); }
    // True when the program ended within `limit`.
    bool WaitForExit(std::chrono::milliseconds limit);
    int ExitCode() const;
    // What the program wrote so far, for failure messages.
    QString Output() const;

private:
    const TSwayDesktop& FDesktop;
    testsupport::TempDir FDir{"corvanta-wayland-"};
    QProcess FProcess;
};
