// What one plain mailbox check (connect, greeting, CAPA, USER, PASS, STAT, QUIT) costs against a real Dovecot on
// loopback: wall time, processor time and system calls of the program's POP3 client against a minimal blocking-socket
// client doing the same exchange, in the same run, alternating; and wall time against `mpop --status-only` when it is
// installed. Usage: check_wall_bench [rounds]
#include "BenchDovecot.h"
#include "BenchMailbox.h"
#include "CheckCost.h"
#include "DovecotFixture.h"
#include "RawPop3Client.h"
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

namespace {

void RawCheck(std::uint16_t port)
{
    const RawPop3Client::Status status = RawPop3Client::Check(port, BenchUser, BenchPassword);
    if (status.count != BenchMessages)
        throw std::runtime_error("raw client: wrong count");
}

// The run that strace counts: `--count-syscalls ours|raw PORT CHECKS`, against the Dovecot of the run that started it.
int CountingRun(char** argv)
{
    const bool ours = std::strcmp(argv[2], "ours") == 0;
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const int checks = std::atoi(argv[4]);
    WinsockObj = std::make_unique<TmsWinsock>(0x0101);
    TmsPOPClient client;
    ConfigureBenchClient(client, port);
    for (int i = 0; i < checks; ++i) {
        if (ours)
            TimeClientCheck(client);
        else
            RawCheck(port);
    }
    WinsockObj.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], CountingArgument) == 0) {
        try {
            return CountingRun(argv);
        } catch (const std::exception&) {
            return 1;
        }
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (const std::optional<int> skipped = SkippedWithoutDovecot())
        return *skipped;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{BenchUser, BenchPassword,
                                          testsupport::MakeMessages(static_cast<std::size_t>(BenchMessages), 1500)}},
                               .preStarted = true});
        TmsPOPClient client;
        ConfigureBenchClient(client, server.port());

        // Warm up Dovecot's login and auth processes.
        for (int i = 0; i < 5; ++i) {
            TimeClientCheck(client);
            RawCheck(server.port());
        }
        CheckTimes ours;
        CheckTimes raw;
        for (int i = 0; i < rounds; ++i) {
            // Alternating which goes first, so that neither always meets a server just woken by the other.
            if (i % 2 == 0) {
                ours.Add([&] { TimeClientCheck(client); });
                raw.Add([&] { RawCheck(server.port()); });
            } else {
                raw.Add([&] { RawCheck(server.port()); });
                ours.Add([&] { TimeClientCheck(client); });
            }
        }
        const std::string port = std::to_string(server.port());
        const std::optional<SyscallCount> oursCalls = SyscallsPerCheck({"ours", port});
        const std::optional<SyscallCount> rawCalls = SyscallsPerCheck({"raw", port});
        bool mpopFailed = false;
        const std::vector<double> mpop =
            TimeMpopChecks(rounds, server.port(), server.directory(), "--tls=off", mpopFailed);

        std::printf("Plain check against Dovecot on 127.0.0.1 (%d rounds, %ld messages): TmsPOPClient, raw client\n",
                    rounds, BenchMessages);
        PrintTimes("plain check", ours, raw, 1.05, 1.5);
        PrintSyscalls("plain check", oursCalls, rawCalls, 3.0);
        if (!mpop.empty()) {
            PrintRow("mpop --status-only", mpop);
            std::printf("  ratio TmsPOPClient / mpop (median wall): %.3f\n",
                        Summarise(ours.Wall).median / Summarise(mpop).median);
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
