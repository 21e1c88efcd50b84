// Start-up of Corvanta on a desktop: the time from starting the program to its icon sitting in the tray, and the
// memory it holds once started, against the empty Qt tray program (empty_tray) measured in the same run on the same
// display, alternating. Both run in Xvfb with the trayer notification area and a session bus with a keyring on it
// (as a desktop session has them: without a bus, D-Bus would try to launch one), one at a time; the icon counts as
// shown when the tray takes its window in (the XEmbed reparenting, seen on the root window). Also lists the
// libraries each has loaded, and the resident memory of those the empty tray program does without.
//
// Usage: startup_bench [rounds]   (default 10)
#include "BenchClock.h"
#include "SecretServiceSession.h"
#include "TempDir.h"
#include "XvfbDesktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>

using namespace std::chrono_literals;

namespace {

// Account 1 active but due only in an hour, no start-up check: start-up is all the program does.
const char* const StartUpConfig =
    "[settings]\r\nTimeOut=60\r\nChkStart=0\r\n"
    "Svr01=127.0.0.1\r\nSvr01Port=110\r\nSvr01User=nobody\r\nSvr01CE=60\r\n"
    "Svr01Active=1\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n";

// Watches the display for windows that the tray takes in.
class TTrayWatch {
public:
    explicit TTrayWatch(const std::string& display)
    {
        FConnection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(FConnection) != 0)
            throw std::runtime_error("cannot open display " + display);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr);
        FPidAtom = atom != nullptr ? atom->atom : XCB_NONE;
        std::free(atom);
        xcb_flush(FConnection);
    }
    ~TTrayWatch() { xcb_disconnect(FConnection); }
    TTrayWatch(const TTrayWatch&) = delete;
    TTrayWatch& operator=(const TTrayWatch&) = delete;

    // Forgets what came before.
    void Drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection))
            std::free(event);
    }

    // Waits until a window of the process is reparented away from the root window; false after the limit.
    bool WaitForEmbedding(qint64 pid, std::chrono::milliseconds limit)
    {
        const double end = WallSeconds() + std::chrono::duration<double>(limit).count();
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
                const bool embedded = (event->response_type & 0x7F) == XCB_REPARENT_NOTIFY &&
                                      PidOf(reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window) == pid;
                std::free(event);
                if (embedded)
                    return true;
            }
            const double left = end - WallSeconds();
            if (left <= 0 || xcb_connection_has_error(FConnection) != 0)
                return false;
            pollfd watched{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left * 1000) + 1);
        }
    }

private:
    qint64 PidOf(xcb_window_t window)
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(FConnection, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(FConnection, cookie, nullptr);
        qint64 pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    xcb_connection_t* FConnection = nullptr;
    xcb_atom_t FPidAtom = XCB_NONE;
};

// A field of /proc/<pid>/status in KiB.
long StatusKiB(qint64 pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Resident KiB of every shared library the process has mapped, by file name.
std::map<std::string, long> LibraryRss(qint64 pid)
{
    std::map<std::string, long> libraries;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string current;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string field;
            std::string path;
            for (int i = 0; i < 4; ++i)
                words >> field;
            words >> path;
            current = path.find(".so") != std::string::npos ? std::filesystem::path(path).filename().string() : "";
            if (!current.empty())
                libraries.emplace(current, 0);
        } else if (first == "Rss:" && !current.empty()) {
            long kib = 0;
            words >> kib;
            libraries[current] += kib;
        }
    }
    return libraries;
}

struct TStart {
    double Seconds = 0;
    long RssKiB = 0;
    long AnonKiB = 0;
    std::map<std::string, long> Libraries;
};

TStart StartOnce(const TXvfbDesktop& desktop, TTrayWatch& watch, const char* binary, const QStringList& arguments,
                 const std::string& runtimeFolder, const QString& sessionBus)
{
    QProcess process;
    QProcessEnvironment environment = desktop.Environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeFolder));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.Drain();
    const double start = WallSeconds();
    process.start(QString::fromLatin1(binary), arguments);
    if (!process.waitForStarted(5000))
        throw std::runtime_error(std::string("cannot start ") + binary);
    if (!watch.WaitForEmbedding(process.processId(), 15s))
        throw std::runtime_error(std::string("no tray icon from ") + binary);
    TStart result;
    result.Seconds = WallSeconds() - start;
    // What start-up leaves behind, once the first paint and the tray's layout are done.
    QThread::msleep(1500);
    result.RssKiB = StatusKiB(process.processId(), "VmRSS");
    result.AnonKiB = StatusKiB(process.processId(), "RssAnon");
    result.Libraries = LibraryRss(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

template <class F> double MedianOf(const std::vector<TStart>& starts, F value)
{
    std::vector<double> values;
    for (const TStart& start : starts)
        values.push_back(value(start));
    return Summarise(values).median;
}

void PrintRatio(const char* figure, double ours, double baseline, const char* unit, double target)
{
    const double ratio = baseline > 0 ? ours / baseline : 0;
    std::printf("  %-44s %10.1f %-3s %10.1f %-3s  ratio %6.3f  (target <= %.2f%s)\n", figure, ours, unit, baseline,
                unit, ratio, target, ratio <= target ? "" : ", missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!TXvfbDesktop::Available()) {
        std::printf("skipped: %s\n", TXvfbDesktop::Missing().toStdString().c_str());
        return std::getenv("CI") != nullptr ? 1 : 0;
    }
    try {
        TXvfbDesktop desktop;
        TSecretServiceSession session;
        if (const std::string failed = session.Start(); !failed.empty())
            throw std::runtime_error("no session bus with a keyring: " + failed);
        TTrayWatch watch(desktop.Display().toStdString());
        testsupport::TempDir folder("corvanta-bench-start-");
        testsupport::TempDir runtime("corvanta-bench-runtime-");
        const std::string config = folder.file("kestrune.ini");
        const QStringList corvantaArguments{QStringLiteral("--config"), QString::fromStdString(config)};

        std::vector<TStart> corvanta;
        std::vector<TStart> empty;
        // One of each to warm the file cache and the font cache.
        for (int i = 0; i <= rounds; ++i) {
            std::ofstream(config, std::ios::binary | std::ios::trunc) << StartUpConfig;
            const auto ours = [&] {
                return StartOnce(desktop, watch, CORVANTA_BINARY, corvantaArguments, runtime.path().string(),
                                 session.Address());
            };
            const auto baseline = [&] {
                return StartOnce(desktop, watch, EMPTY_TRAY_BINARY, {}, runtime.path().string(), session.Address());
            };
            TStart first = i % 2 == 0 ? ours() : baseline();
            TStart second = i % 2 == 0 ? baseline() : ours();
            if (i == 0)
                continue;
            corvanta.push_back(i % 2 == 0 ? std::move(first) : std::move(second));
            empty.push_back(i % 2 == 0 ? std::move(second) : std::move(first));
        }

        std::printf("Start-up on Xvfb with trayer (%d rounds): corvanta, empty Qt tray program\n", rounds);
        const auto seconds = [](const TStart& start) { return start.Seconds * 1e3; };
        const auto rss = [](const TStart& start) { return static_cast<double>(start.RssKiB) / 1024.0; };
        const auto anon = [](const TStart& start) { return static_cast<double>(start.AnonKiB) / 1024.0; };
        PrintRatio("start-up, exec to the icon in the tray", MedianOf(corvanta, seconds), MedianOf(empty, seconds),
                   "ms", 1.3);
        if (std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr) {
            for (std::size_t i = 0; i < corvanta.size(); ++i)
                std::printf("    round %zu: %.1f ms, %.1f ms\n", i, seconds(corvanta[i]), seconds(empty[i]));
        }
        PrintRatio("resident memory after start-up", MedianOf(corvanta, rss), MedianOf(empty, rss), "MiB", 1.35);
        std::printf("  %-44s %10.1f MiB %10.1f MiB\n", "  of it private (RssAnon)", MedianOf(corvanta, anon),
                    MedianOf(empty, anon));
        const std::map<std::string, long>& ours = corvanta.back().Libraries;
        const std::map<std::string, long>& theirs = empty.back().Libraries;
        std::printf("  libraries loaded: %zu, empty tray program: %zu\n", ours.size(), theirs.size());
        std::vector<std::pair<long, std::string>> extra;
        long extraKiB = 0;
        for (const auto& [name, kib] : ours) {
            if (theirs.count(name) == 0) {
                extra.emplace_back(kib, name);
                extraKiB += kib;
            }
        }
        std::sort(extra.rbegin(), extra.rend());
        std::printf("  resident in libraries the empty tray program does not load: %ld KiB:", extraKiB);
        for (const auto& [kib, name] : extra)
            std::printf(" %s %ld", name.c_str(), kib);
        std::printf("\n");
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
