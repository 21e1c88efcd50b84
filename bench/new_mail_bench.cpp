// Wall time of a check that finds what is new (STAT, then UIDL and TOP n 0 for the five newest new messages) against
// a real Dovecot on loopback, for a mailbox of 1000 messages of which 5 are new, as a ratio to a bare STAT check of
// the same mailbox in the same run, alternating. Usage: new_mail_bench [rounds]
#include "DovecotFixture.h"
#include "NewMailReading.h"
#include "TMailNotifier.h"
#include "TSeenStore.h"
#include "TempDir.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include "BenchMailbox.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::DovecotFixture;

namespace {

constexpr std::size_t Messages = 1000;
constexpr std::size_t NewMessages = 5;

double TimeNewMailCheck(TmsPOPClient& client, TMailNotifier& notifier)
{
    const double start = WallSeconds();
    client.OpenMailbox();
    ReadNewMail(notifier, 1, client);
    client.CloseMailbox();
    const double elapsed = WallSeconds() - start;
    if (notifier.Headers(1).size() != NewMessages)
        throw std::runtime_error("new mail check: " + std::to_string(notifier.Headers(1).size()) + " headers");
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    if (!DovecotFixture::available()) {
        std::printf("skipped: %s\n", DovecotFixture::unavailableReason().c_str());
        return DovecotFixture::requiredByCi() ? 1 : 0;
    }
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{BenchUser, BenchPassword, testsupport::MakeMessages(Messages, 1500)}}});
        testsupport::TempDir state("corvanta-bench-state-");
        TmsPOPClient client;
        ConfigureBenchClient(client, server.port());

        // The first check records the whole mailbox; then the five newest are made unseen again, and no check
        // below records anything, so each of them finds the same five.
        const QString folder = QString::fromStdString(state.path().string());
        {
            TMailNotifier first(nullptr, folder);
            client.OpenMailbox();
            ReadNewMail(first, 1, client);
            client.CloseMailbox();
            first.Announce(1, QStringLiteral("bench"));
        }
        const TSeenStore store(folder);
        const TSeenAccount key{client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()};
        TSeenState seen = store.Load(key).value();
        seen.Ids.resize(Messages - NewMessages);
        store.Save(key, seen);
        // A notifier reads the store once and keeps it: this one starts from the file as changed above.
        TMailNotifier notifier(nullptr, folder);

        for (int i = 0; i < 5; ++i) {
            TimeClientCheck(client, static_cast<std::int64_t>(Messages));
            TimeNewMailCheck(client, notifier);
        }
        std::vector<double> bare;
        std::vector<double> full;
        for (int i = 0; i < rounds; ++i) {
            bare.push_back(TimeClientCheck(client, static_cast<std::int64_t>(Messages)));
            full.push_back(TimeNewMailCheck(client, notifier));
        }
        std::printf("Per-check wall time against Dovecot on 127.0.0.1 (%d rounds, %zu messages, %zu new)\n", rounds,
                    Messages, NewMessages);
        PrintRow("STAT only", bare);
        PrintRow("STAT, UIDL, 5 x TOP n 0", full);
        std::printf("  ratio with UIDL and TOP / STAT only (median): %.3f  (target <= 2)\n",
                    Summarise(full).median / Summarise(bare).median);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "new_mail_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
