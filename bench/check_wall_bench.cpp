// Wall time of one mailbox check (connect, greeting, USER, PASS, STAT, QUIT) against a real Dovecot on loopback:
// the program's POP3 client against a minimal blocking-socket client doing the same exchange, in the same run,
// alternating, and against `mpop --status-only` when it is installed. Usage: check_wall_bench [rounds]
#include "BenchMailbox.h"
#include "DovecotFixture.h"
#include "RawPop3Client.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using testsupport::DovecotFixture;

namespace {

double TimeRawCheck(std::uint16_t port)
{
    const double start = WallSeconds();
    const RawPop3Client::Status status = RawPop3Client::Check(port, BenchUser, BenchPassword);
    const double elapsed = WallSeconds() - start;
    if (status.count != BenchMessages)
        throw std::runtime_error("raw client: wrong count");
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!DovecotFixture::available()) {
        std::printf("skipped: %s\n", DovecotFixture::unavailableReason().c_str());
        return DovecotFixture::requiredByCi() ? 1 : 0;
    }
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{BenchUser, BenchPassword,
                                          testsupport::MakeMessages(static_cast<std::size_t>(BenchMessages), 1500)}}});
        TmsPOPClient client;
        ConfigureBenchClient(client, server.port());

        // Warm up Dovecot's login and auth processes.
        for (int i = 0; i < 5; ++i) {
            TimeClientCheck(client);
            TimeRawCheck(server.port());
        }
        std::vector<double> ours;
        std::vector<double> raw;
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(TimeClientCheck(client));
            raw.push_back(TimeRawCheck(server.port()));
        }
        bool mpopFailed = false;
        const std::vector<double> mpop =
            TimeMpopChecks(rounds, server.port(), server.directory(), "--tls=off", mpopFailed);

        std::printf("Per-check wall time against Dovecot on 127.0.0.1 (%d rounds, %ld messages)\n", rounds,
                    BenchMessages);
        PrintRow("TmsPOPClient", ours);
        PrintRow("raw blocking client", raw);
        const double ratio = Summarise(ours).median / Summarise(raw).median;
        std::printf("  ratio TmsPOPClient / raw client (median): %.3f  (target <= 1.1)\n", ratio);
        if (!mpop.empty()) {
            PrintRow("mpop --status-only", mpop);
            std::printf("  ratio TmsPOPClient / mpop (median): %.3f\n",
                        Summarise(ours).median / Summarise(mpop).median);
        } else {
            std::printf("  mpop: %s\n", mpopFailed ? "failed to check the mailbox" : "not installed");
        }
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "check_wall_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
