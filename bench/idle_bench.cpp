// Idle cost of Corvanta on a desktop: how often the process wakes up while no check is due and the icon does not
// animate, and how much memory it holds after start-up, against an empty Qt tray program measured in the same run
// on the same display. Both run side by side in Xvfb with the trayer notification area.
//
// Usage: idle_bench [seconds]   (default 5; 30 for the full measurement)
#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

// Account 1 active but due only in an hour, no start-up check: nothing should wake the program.
const char* const IdleConfig = "[settings]\r\nTimeOut=60\r\nChkStart=0\r\n"
                               "Svr01=127.0.0.1\r\nSvr01Port=110\r\nSvr01User=nobody\r\nSvr01CE=60\r\n"
                               "Svr01Active=1\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n";

// A field of /proc/<pid>/status, or of /proc/<pid>/task/<tid>/status.
long StatusField(const std::filesystem::path& status, const std::string& field)
{
    std::ifstream file(status);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

struct TSwitches {
    long MainThread = 0; // voluntary switches of the thread that runs the program's code
    long AllThreads = 0; // voluntary and involuntary switches of every thread
};

TSwitches Switches(qint64 pid)
{
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    TSwitches switches;
    switches.MainThread = StatusField(proc / "status", "voluntary_ctxt_switches");
    for (const auto& task : std::filesystem::directory_iterator(proc / "task")) {
        switches.AllThreads += StatusField(task.path() / "status", "voluntary_ctxt_switches");
        switches.AllThreads += StatusField(task.path() / "status", "nonvoluntary_ctxt_switches");
    }
    return switches;
}

// "VmRSS" counts the shared libraries' pages too; "RssAnon" is what the process holds alone.
long MemoryKiB(qint64 pid, const char* field)
{
    return StatusField("/proc/" + std::to_string(pid) + "/status", field);
}

// A program on the desktop, from a folder of its own.
class TSubject {
public:
    TSubject(const TXvfbDesktop& desktop, const char* binary, const char* className, const char* config)
        : FDesktop(desktop), FClassName(className)
    {
        const std::filesystem::path copy = FDir.path() / std::filesystem::path(binary).filename();
        std::filesystem::copy_file(binary, copy);
        if (config != nullptr)
            std::ofstream(FDir.file("kestrune.ini"), std::ios::binary) << config;
        FProcess.setProcessEnvironment(desktop.Environment());
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QString::fromStdString(copy.string()), {});
        if (!FProcess.waitForStarted(5000))
            throw std::runtime_error(std::string("cannot start ") + binary);
    }
    ~TSubject()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // Once the icon sits in the tray.
    bool WaitForIcon() const
    {
        return WaitUntil(
            [this] {
                for (const auto& window : FDesktop.Windows(QString::fromLatin1(FClassName), true)) {
                    if (window.Width > 0 && window.Width <= 64 && window.Height > 0 && window.Height <= 64)
                        return true;
                }
                return false;
            },
            15s);
    }

    qint64 Pid() const { return FProcess.processId(); }

private:
    const TXvfbDesktop& FDesktop;
    const char* FClassName;
    testsupport::TempDir FDir{"corvanta-bench-"};
    QProcess FProcess;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: idle_bench [seconds]\n");
        return 2;
    }
    if (!TXvfbDesktop::Available()) {
        std::printf("skipped: %s\n", TXvfbDesktop::Missing().toStdString().c_str());
        return 0;
    }

    try {
        TXvfbDesktop desktop;
        TSubject corvanta(desktop, CORVANTA_BINARY, "corvanta", IdleConfig);
        TSubject empty(desktop, EMPTY_TRAY_BINARY, "empty_tray", nullptr);
        if (!corvanta.WaitForIcon() || !empty.WaitForIcon())
            throw std::runtime_error("a tray icon did not appear");
        // Let start-up work (icon embedding, tray layout, fonts) die down before counting.
        QThread::msleep(2000);

        const long corvantaRss = MemoryKiB(corvanta.Pid(), "VmRSS");
        const long emptyRss = MemoryKiB(empty.Pid(), "VmRSS");
        const long corvantaAnon = MemoryKiB(corvanta.Pid(), "RssAnon");
        const long emptyAnon = MemoryKiB(empty.Pid(), "RssAnon");
        const TSwitches corvantaBefore = Switches(corvanta.Pid());
        const TSwitches emptyBefore = Switches(empty.Pid());
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        const TSwitches corvantaAfter = Switches(corvanta.Pid());
        const TSwitches emptyAfter = Switches(empty.Pid());

        const auto rate = [seconds](long before, long after) { return static_cast<double>(after - before) / seconds; };
        std::printf("idle for %.1f s, no check due, no animation (Xvfb + trayer)\n", seconds);
        std::printf("%-28s %14s %14s %10s\n", "", "corvanta", "empty tray", "ratio");
        std::printf("%-28s %14.2f %14.2f\n", "wake-ups/s, main thread",
                    rate(corvantaBefore.MainThread, corvantaAfter.MainThread),
                    rate(emptyBefore.MainThread, emptyAfter.MainThread));
        std::printf("%-28s %14.2f %14.2f\n", "switches/s, all threads",
                    rate(corvantaBefore.AllThreads, corvantaAfter.AllThreads),
                    rate(emptyBefore.AllThreads, emptyAfter.AllThreads));
        const auto ratio = [](long ours, long baseline) {
            return baseline > 0 ? static_cast<double>(ours) / static_cast<double>(baseline) : 0.0;
        };
        std::printf("%-28s %10ld KiB %10ld KiB %9.2fx\n", "RSS after start-up", corvantaRss, emptyRss,
                    ratio(corvantaRss, emptyRss));
        std::printf("%-28s %10ld KiB %10ld KiB %9.2fx\n", "  of it private (RssAnon)", corvantaAnon, emptyAnon,
                    ratio(corvantaAnon, emptyAnon));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "idle_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
