// Wall time of one secured mailbox check (TLS from the first byte, and STLS) against a real Dovecot on loopback, as a
// ratio to the same check in plain text by the same client, and to `mpop --status-only` over TLS when it is
// installed, all in the same run, alternating. The certificate comes from a throw-away CA that both clients trust.
// Usage: tls_wall_bench [rounds]
#include "BenchClock.h"
#include "DovecotFixture.h"
#include "TestCertificates.h"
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
using testsupport::TestCertificates;

namespace {

const char* const User = "alice";
const char* const Password = "secret";
constexpr long Messages = 3;

double TimeCheck(TmsPOPClient& client)
{
    const double start = WallSeconds();
    client.OpenMailbox();
    client.CloseMailbox();
    const double elapsed = WallSeconds() - start;
    if (client.MessageCount() != Messages)
        throw std::runtime_error("client: wrong count " + std::to_string(client.MessageCount()));
    return elapsed;
}

void Configure(TmsPOPClient& client, std::uint16_t port, TmsTlsMode mode)
{
    client.SetHost(DovecotFixture::host());
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetTlsMode(mode);
    client.SetUserName(User);
    client.SetPassword(Password);
    client.SetTimeOut(10);
}

// One run of mpop over TLS from the first byte, checking the certificate against the test CA; false when it failed.
bool TimeMpopCheck(std::uint16_t port, const std::string& folder, const std::string& caFile, double& elapsed)
{
    // mpop wants a delivery method even when it only reports the status; nothing is delivered or deleted.
    const std::string command =
        "/usr/bin/mpop --file=/dev/null --status-only --quiet --host=127.0.0.1 --port=" + std::to_string(port) +
        " --tls=on --tls-starttls=off --tls-trust-file=" + caFile + " --auth=user --user=" + User +
        " --passwordeval='echo " + Password + "' --delivery=mda,/bin/true --keep=on --uidls-file=" + folder +
        "/mpop_uidls >/dev/null 2>&1";
    const double start = WallSeconds();
    const int status = std::system(command.c_str());
    elapsed = WallSeconds() - start;
    return status == 0;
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
        // Before the first TLS connection: the client keeps the trust store it loads then.
        const TestCertificates& certs = TestCertificates::get();
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server(
            {.users = {{User, Password, testsupport::MakeMessages(static_cast<std::size_t>(Messages), 1500)}},
             .sslCertFile = certs.server.cert,
             .sslKeyFile = certs.server.key});
        TmsPOPClient plain;
        Configure(plain, server.port(), TmsTlsMode::None);
        TmsPOPClient pop3s;
        Configure(pop3s, server.pop3sPort(), TmsTlsMode::Implicit);
        TmsPOPClient stls;
        Configure(stls, server.port(), TmsTlsMode::StartTls);

        // Warm up Dovecot's login and auth processes, and make the client's TLS context.
        for (int i = 0; i < 5; ++i) {
            TimeCheck(plain);
            TimeCheck(pop3s);
            TimeCheck(stls);
        }
        std::vector<double> plainTimes;
        std::vector<double> pop3sTimes;
        std::vector<double> stlsTimes;
        for (int i = 0; i < rounds; ++i) {
            plainTimes.push_back(TimeCheck(plain));
            pop3sTimes.push_back(TimeCheck(pop3s));
            stlsTimes.push_back(TimeCheck(stls));
        }
        std::vector<double> mpop;
        bool mpopFailed = false;
        if (::access("/usr/bin/mpop", X_OK) == 0) {
            for (int i = 0; i < std::min(rounds, 50) && !mpopFailed; ++i) {
                double elapsed = 0;
                if (TimeMpopCheck(server.pop3sPort(), server.directory(), certs.caFile, elapsed))
                    mpop.push_back(elapsed);
                else
                    mpopFailed = true;
            }
        }

        const double plainMedian = Summarise(plainTimes).median;
        const double pop3sMedian = Summarise(pop3sTimes).median;
        std::printf("Per-check wall time over TLS against Dovecot on 127.0.0.1 (%d rounds, %ld messages)\n", rounds,
                    Messages);
        PrintRow("plain text", plainTimes);
        PrintRow("TLS from the first byte", pop3sTimes);
        PrintRow("STLS", stlsTimes);
        std::printf("  ratio TLS from the first byte / plain (median): %.3f\n", pop3sMedian / plainMedian);
        std::printf("  ratio STLS / plain (median): %.3f\n", Summarise(stlsTimes).median / plainMedian);
        if (!mpop.empty()) {
            PrintRow("mpop --status-only, TLS", mpop);
            std::printf("  ratio TLS from the first byte / mpop over TLS (median): %.3f\n",
                        pop3sMedian / Summarise(mpop).median);
        } else {
            std::printf("  mpop: %s\n", mpopFailed ? "failed to check the mailbox over TLS" : "not installed");
        }
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tls_wall_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
