// Wall time of one secured mailbox check (TLS from the first byte, and STLS) against a real Dovecot on loopback, as a
// ratio to the same check in plain text by the same client, and to `mpop --status-only` over TLS when it is
// installed, all in the same run, alternating. A client that checks again resumes the TLS session of its last check;
// a new client per check makes the full handshake every time. Dovecot runs one login process for every connection,
// as TLS session tickets are understood only by the process that issued them. The certificate comes from a
// throw-away CA that both clients trust.
// Usage: tls_wall_bench [rounds]
#include "BenchMailbox.h"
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
        DovecotFixture server({.users = {{BenchUser, BenchPassword,
                                          testsupport::MakeMessages(static_cast<std::size_t>(BenchMessages), 1500)}},
                               .sslCertFile = certs.server.cert,
                               .sslKeyFile = certs.server.key,
                               .oneLoginProcess = true});
        TmsPOPClient plain;
        ConfigureBenchClient(plain, server.port(), TmsTlsMode::None);
        TmsPOPClient pop3s;
        ConfigureBenchClient(pop3s, server.pop3sPort(), TmsTlsMode::Implicit);
        TmsPOPClient stls;
        ConfigureBenchClient(stls, server.port(), TmsTlsMode::StartTls);

        // A new client each time: nothing to resume.
        const auto fullHandshake = [&server](TmsTlsMode mode) {
            TmsPOPClient fresh;
            ConfigureBenchClient(fresh, mode == TmsTlsMode::Implicit ? server.pop3sPort() : server.port(), mode);
            return TimeClientCheck(fresh);
        };

        // Warm up Dovecot's login and auth processes, and make the client's TLS context.
        for (int i = 0; i < 5; ++i) {
            TimeClientCheck(plain);
            TimeClientCheck(pop3s);
            TimeClientCheck(stls);
            fullHandshake(TmsTlsMode::Implicit);
            fullHandshake(TmsTlsMode::StartTls);
        }
        std::vector<double> plainTimes;
        std::vector<double> pop3sTimes;
        std::vector<double> stlsTimes;
        std::vector<double> pop3sFullTimes;
        std::vector<double> stlsFullTimes;
        int resumed = 0;
        for (int i = 0; i < rounds; ++i) {
            plainTimes.push_back(TimeClientCheck(plain));
            pop3sTimes.push_back(TimeClientCheck(pop3s));
            resumed += pop3s.TlsSessionResumed() ? 1 : 0;
            stlsTimes.push_back(TimeClientCheck(stls));
            resumed += stls.TlsSessionResumed() ? 1 : 0;
            pop3sFullTimes.push_back(fullHandshake(TmsTlsMode::Implicit));
            stlsFullTimes.push_back(fullHandshake(TmsTlsMode::StartTls));
        }
        bool mpopFailed = false;
        const std::vector<double> mpop =
            TimeMpopChecks(rounds, server.pop3sPort(), server.directory(),
                           "--tls=on --tls-starttls=off --tls-trust-file=" + certs.caFile, mpopFailed);

        const double plainMedian = Summarise(plainTimes).median;
        const double pop3sMedian = Summarise(pop3sTimes).median;
        std::printf("Per-check wall time over TLS against Dovecot on 127.0.0.1 (%d rounds, %ld messages)\n", rounds,
                    BenchMessages);
        PrintRow("plain text", plainTimes);
        PrintRow("TLS from the first byte, resumed", pop3sTimes);
        PrintRow("STLS, resumed", stlsTimes);
        PrintRow("TLS from the first byte, full handshake", pop3sFullTimes);
        PrintRow("STLS, full handshake", stlsFullTimes);
        std::printf("  checks that resumed: %d of %d\n", resumed, 2 * rounds);
        std::printf("  ratio TLS from the first byte, resumed / plain (median): %.3f\n", pop3sMedian / plainMedian);
        std::printf("  ratio STLS, resumed / plain (median): %.3f\n", Summarise(stlsTimes).median / plainMedian);
        std::printf("  ratio TLS from the first byte, full handshake / plain (median): %.3f\n",
                    Summarise(pop3sFullTimes).median / plainMedian);
        std::printf("  ratio STLS, full handshake / plain (median): %.3f\n",
                    Summarise(stlsFullTimes).median / plainMedian);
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
