// What one IMAP check (connect, greeting, login, STATUS, LOGOUT) costs against a real Dovecot on loopback: wall time
// of the program's IMAP client against a minimal blocking-socket client doing the same exchange, in the same run,
// alternating. Usage: imap_check_bench [rounds]
#include "BenchClock.h"
#include "BenchDovecot.h"
#include "BenchImapMailbox.h"
#include "DovecotFixture.h"
#include "RawImapClient.h"
#include "TmsIMAPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using testsupport::DovecotFixture;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without an argument 200 rounds are run. Text that is not a number makes atoi return 0, which
    // is raised to 1, so both vectors hold at least one time when their medians are taken.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (const std::optional<int> skipped = SkippedWithoutDovecot(true))
        return *skipped;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{"alice", "secret", testsupport::MakeMessages(3, 1500)}}, .imap = true});
        TmsIMAPClient client;
        ConfigureBenchImapClient(client, server.imapPort());
        // The clock stops before the count is compared, so a wrong count ends the run without
        // being part of any time. The count is read after CloseMailbox, from what the client kept.
        const auto ours = [&] {
            const double start = WallSeconds();
            client.OpenMailbox();
            client.CloseMailbox();
            const double elapsed = WallSeconds() - start;
            if (client.MessageCount() != 3)
                throw std::runtime_error("client: wrong count");
            return elapsed;
        };
        const auto raw = [&] {
            const double start = WallSeconds();
            if (RawImapClient::Check(server.imapPort(), "alice", "secret") != 3)
                throw std::runtime_error("raw client: wrong count");
            return WallSeconds() - start;
        };
        // Ten rounds whose times are dropped, so the costs of the first logins stay out of the
        // medians.
        for (int i = 0; i < 10; ++i) {
            ours();
            raw();
        }
        std::vector<double> ourTimes;
        std::vector<double> rawTimes;
        // Each round adds one time to both vectors, so a change in the machine's load during the
        // run falls on both clients.
        for (int i = 0; i < rounds; ++i) {
            ourTimes.push_back(ours());
            rawTimes.push_back(raw());
        }
        std::printf("IMAP check wall time against Dovecot on 127.0.0.1 (%d rounds, alternating)\n", rounds);
        PrintRow("Corvanta's IMAP client", ourTimes);
        PrintRow("raw blocking C client", rawTimes);
        // Medians of 1.2 ms and 1.0 ms print 1.200. The target is only printed: a higher ratio
        // still exits with 0.
        std::printf("  ratio Corvanta / raw (median): %.3f  (target <= 1.2)\n",
                    Summarise(ourTimes).median / Summarise(rawTimes).median);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "imap_check_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
