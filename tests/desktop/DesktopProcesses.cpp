/*
 * Runs the tests' helper programs through QProcess with time limits: one-shot tools go to their
 * end, longer-lived ones are polled until ready and stopped later.
 */
#include "DesktopProcesses.h"

#include "XvfbDesktop.h"

#include <QStandardPaths>

QStringList MissingTools(std::initializer_list<const char*> tools)
{
    QStringList missing;
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    return missing;
}

std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment, std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Starting has its own 5 s besides `limit`: with a limit of 10 s a call can take about 20 s,
    // counting the wait after the kill.
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    // exitCode() means nothing after a crash, so the exit status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool WaitUntilReady(const QProcess& process, const std::function<bool()>& ready, std::chrono::milliseconds limit)
{
    // An early end also stops the wait, so a dead program does not use up `limit`; the second
    // state check turns that into false.
    return WaitUntil([&] { return process.state() != QProcess::Running || ready(); }, limit) &&
           process.state() == QProcess::Running;
}

void StopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void StopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    StopProcess(*process);
    process.reset();
}
