// What one secured mailbox check costs (TLS from the first byte, and STLS; each with a full handshake and with the
// session of the last check resumed) against a real Dovecot on loopback: wall time, processor time and system calls
// of the program's POP3 client against a minimal blocking OpenSSL client doing the same exchange with the same
// handshakes, in the same run, alternating; and wall time against `mpop --status-only` over TLS when it is installed.
// A client that checks again resumes the TLS session of its last check; a new client per check makes the full
// handshake every time. Dovecot runs one login process for every connection, as TLS session tickets are understood
// only by the process that issued them. The certificate comes from a throw-away CA that every client trusts.
// Usage: tls_wall_bench [rounds]
#include "BenchDovecot.h"
#include "BenchMailbox.h"
#include "CheckCost.h"
#include "DovecotFixture.h"
#include "RawPop3Client.h"
#include "TestCertificates.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using testsupport::DovecotFixture;
using testsupport::TestCertificates;

namespace {

// One way of checking: security and handshake, for the program's client and for the raw one.
class TSeries {
public:
    TSeries(TmsTlsMode mode, bool resumed, std::uint16_t port)
        : FMode(mode), FResumed(resumed), FPort(port), FRawContext(resumed)
    {
        ConfigureBenchClient(FClient, port, mode);
    }

    void Ours()
    {
        if (FResumed) {
            TimeClientCheck(FClient);
            if (!FClient.TlsSessionResumed() && FChecks++ > 0)
                ++FNotResumed;
            return;
        }
        TmsPOPClient fresh;
        ConfigureBenchClient(fresh, FPort, FMode);
        TimeClientCheck(fresh);
    }

    void Raw()
    {
        const RawPop3Client::Tls tls =
            FMode == TmsTlsMode::Implicit ? RawPop3Client::Tls::Implicit : RawPop3Client::Tls::StartTls;
        if (RawPop3Client::Check(FPort, BenchUser, BenchPassword, tls, &FRawContext).count != BenchMessages)
            throw std::runtime_error("raw client: wrong count");
    }

    int NotResumed() const { return FNotResumed; }

    CheckTimes OursTimes;
    CheckTimes RawTimes;

private:
    TmsTlsMode FMode;
    bool FResumed;
    std::uint16_t FPort;
    TmsPOPClient FClient;
    RawPop3Client::TlsContext FRawContext;
    int FChecks = 0;
    int FNotResumed = 0;
};

// The run that strace counts: `--count-syscalls ours|raw implicit|stls full|resumed PORT CHECKS`.
int CountingRun(char** argv)
{
    const bool ours = std::strcmp(argv[2], "ours") == 0;
    const TmsTlsMode mode = std::strcmp(argv[3], "implicit") == 0 ? TmsTlsMode::Implicit : TmsTlsMode::StartTls;
    const bool resumed = std::strcmp(argv[4], "resumed") == 0;
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[5]));
    const int checks = std::atoi(argv[6]);
    WinsockObj = std::make_unique<TmsWinsock>(0x0101);
    {
        TSeries series(mode, resumed, port);
        for (int i = 0; i < checks; ++i) {
            if (ours)
                series.Ours();
            else
                series.Raw();
        }
    }
    WinsockObj.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 7 && std::strcmp(argv[1], CountingArgument) == 0) {
        try {
            return CountingRun(argv);
        } catch (const std::exception&) {
            return 1;
        }
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    if (const std::optional<int> skipped = SkippedWithoutDovecot())
        return *skipped;
    try {
        // Before the first TLS connection: the client keeps the trust store it loads then.
        const TestCertificates& certs = TestCertificates::get();
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{BenchUser, BenchPassword,
                                          testsupport::MakeMessages(static_cast<std::size_t>(BenchMessages), 1500)}},
                               .sslCertFile = certs.server.cert,
                               .sslKeyFile = certs.server.key,
                               .oneLoginProcess = true,
                               .preStarted = true});
        struct TKind {
            const char* Name;
            const char* Mode;
            const char* Handshake;
            std::unique_ptr<TSeries> Series;
        };
        std::vector<TKind> kinds;
        kinds.push_back({"TLS from the first byte, full", "implicit", "full",
                         std::make_unique<TSeries>(TmsTlsMode::Implicit, false, server.pop3sPort())});
        kinds.push_back({"TLS from the first byte, resumed", "implicit", "resumed",
                         std::make_unique<TSeries>(TmsTlsMode::Implicit, true, server.pop3sPort())});
        kinds.push_back(
            {"STLS, full", "stls", "full", std::make_unique<TSeries>(TmsTlsMode::StartTls, false, server.port())});
        kinds.push_back(
            {"STLS, resumed", "stls", "resumed", std::make_unique<TSeries>(TmsTlsMode::StartTls, true, server.port())});

        // Warm up Dovecot's login and auth processes, and make the clients' TLS contexts.
        for (int i = 0; i < 5; ++i) {
            for (TKind& kind : kinds) {
                kind.Series->Ours();
                kind.Series->Raw();
            }
        }
        for (int i = 0; i < rounds; ++i) {
            for (TKind& kind : kinds) {
                TSeries& series = *kind.Series;
                if (i % 2 == 0) {
                    series.OursTimes.Add([&] { series.Ours(); });
                    series.RawTimes.Add([&] { series.Raw(); });
                } else {
                    series.RawTimes.Add([&] { series.Raw(); });
                    series.OursTimes.Add([&] { series.Ours(); });
                }
            }
        }
        std::printf("Secured check against Dovecot on 127.0.0.1 (%d rounds, %ld messages): TmsPOPClient, raw "
                    "OpenSSL client\n",
                    rounds, BenchMessages);
        for (TKind& kind : kinds) {
            const std::string port =
                std::to_string(std::strcmp(kind.Mode, "implicit") == 0 ? server.pop3sPort() : server.port());
            const std::optional<SyscallCount> ours = SyscallsPerCheck({"ours", kind.Mode, kind.Handshake, port});
            const std::optional<SyscallCount> raw = SyscallsPerCheck({"raw", kind.Mode, kind.Handshake, port});
            PrintTimes(kind.Name, kind.Series->OursTimes, kind.Series->RawTimes, 1.05, 1.5);
            PrintSyscalls(kind.Name, ours, raw, 3.0);
            if (kind.Series->NotResumed() > 0)
                std::printf("  %s: %d checks did not resume\n", kind.Name, kind.Series->NotResumed());
        }
        bool mpopFailed = false;
        const std::vector<double> mpop =
            TimeMpopChecks(rounds, server.pop3sPort(), server.directory(),
                           "--tls=on --tls-starttls=off --tls-trust-file=" + certs.caFile, mpopFailed);
        if (!mpop.empty()) {
            PrintRow("mpop --status-only, TLS", mpop);
            std::printf("  ratio TLS from the first byte, full / mpop over TLS (median wall): %.3f\n",
                        Summarise(kinds[0].Series->OursTimes.Wall).median / Summarise(mpop).median);
        } else {
            std::printf("  mpop: %s\n", mpopFailed ? "failed to check the mailbox over TLS" : "not installed");
        }
        kinds.clear();
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tls_wall_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
