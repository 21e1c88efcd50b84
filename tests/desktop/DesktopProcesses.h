#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

// What the desktop tests do with the programs they start: see which are installed, run a tool to its end, and stop
// a program that runs for the test's time.

// The tools that are not on PATH, in the order given.
QStringList MissingTools(std::initializer_list<const char*> tools);

// Runs `program` in `environment` and waits for it to end; its standard output, or nullopt when it did not start,
// ended with an error or took longer than `limit` (it is killed then).
std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment, std::chrono::milliseconds limit);

// Waits, up to `limit`, until a started program is ready as `ready` tells; false when it ended before, or was not
// ready in time.
bool WaitUntilReady(const QProcess& process, const std::function<bool()>& ready, std::chrono::milliseconds limit);

// Ends a program that is running: SIGTERM, and SIGKILL when it has not ended 5 s later. Nothing when it has ended.
void StopProcess(QProcess& process);
// The same, and lets the process object go; nothing without one.
void StopProcess(std::unique_ptr<QProcess>& process);
