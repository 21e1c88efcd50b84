// Wake-ups of the program's thread while five IMAP accounts idle on a real Dovecot on loopback and no mail comes:
// the voluntary context switches of the thread that runs the event loop, per second, against the same loop with no
// connection at all, measured in the same run. Usage: imap_wakeup_bench [seconds]
#include "BenchDovecot.h"
#include "DovecotFixture.h"
#include "TImapIdler.h"
#include "TmsWinsock.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::DovecotFixture;

namespace {

long VoluntarySwitches()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::strtol(line.c_str() + 24, nullptr, 10);
    }
    return -1;
}

// Runs the event loop for `seconds` with nothing of its own to do; the switches it made.
long LoopSwitches(int seconds)
{
    const long before = VoluntarySwitches();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return VoluntarySwitches() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (const std::optional<int> skipped = SkippedWithoutDovecot(true))
        return *skipped;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        std::vector<testsupport::MailUser> users;
        for (int n = 1; n <= 5; ++n)
            users.push_back({"user" + std::to_string(n), "secret", {}});
        DovecotFixture server({.users = users, .imap = true});
        const long baseline = LoopSwitches(seconds);

        std::vector<std::unique_ptr<TImapIdler>> idlers;
        for (const auto& user : users) {
            idlers.push_back(std::make_unique<TImapIdler>());
            idlers.back()->Start({"127.0.0.1", static_cast<std::int16_t>(server.imapPort()), TmsTlsMode::None, "",
                                  user.name, user.password, "INBOX", 10});
        }
        const auto allIdle = [&] {
            for (const auto& idler : idlers)
                if (!idler->Idling())
                    return false;
            return true;
        };
        for (int tries = 0; tries < 100 && !allIdle(); ++tries) {
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
        if (!allIdle())
            throw std::runtime_error("not every account idles");
        const long idling = LoopSwitches(seconds);
        for (const auto& idler : idlers)
            idler->Stop();

        std::printf("Wake-ups of the program's thread over %d s, Dovecot on 127.0.0.1, no mail\n", seconds);
        std::printf("  empty event loop:            %ld switches (%.2f per second)\n", baseline,
                    static_cast<double>(baseline) / seconds);
        std::printf("  five accounts in IDLE:       %ld switches (%.2f per second)\n", idling,
                    static_cast<double>(idling) / seconds);
        std::printf("  wake-ups per second caused by IDLE: %.2f  (target 0)\n",
                    static_cast<double>(idling - baseline) / seconds);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "imap_wakeup_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
