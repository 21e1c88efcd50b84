// Wall time of one mailbox check (connect, greeting, USER, PASS, STAT, QUIT) against a real Dovecot on loopback:
// the program's POP3 client against a minimal blocking-socket client doing the same exchange, in the same run,
// alternating, and against `mpop --status-only` when it is installed. Usage: check_wall_bench [rounds]
#include "BenchClock.h"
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

const char* const User = "alice";
const char* const Password = "secret";
constexpr long Messages = 3;

double TimeOurCheck(TmsPOPClient& client)
{
    const double start = WallSeconds();
    client.OpenMailbox();
    client.CloseMailbox();
    const double elapsed = WallSeconds() - start;
    if (client.MessageCount() != Messages)
        throw std::runtime_error("client: wrong count " + std::to_string(client.MessageCount()));
    return elapsed;
}

double TimeRawCheck(std::uint16_t port)
{
    const double start = WallSeconds();
    const RawPop3Client::Status status = RawPop3Client::Check(port, User, Password);
    const double elapsed = WallSeconds() - start;
    if (status.count != Messages)
        throw std::runtime_error("raw client: wrong count");
    return elapsed;
}

bool MpopInstalled()
{
    return ::access("/usr/bin/mpop", X_OK) == 0;
}

// One run of mpop as a user would start it; false when it failed.
bool TimeMpopCheck(std::uint16_t port, const std::string& folder, double& elapsed)
{
    // mpop wants a delivery method even when it only reports the status; nothing is delivered or deleted.
    const std::string command =
        "/usr/bin/mpop --file=/dev/null --status-only --quiet --host=127.0.0.1 --port=" + std::to_string(port) +
        " --tls=off --auth=user --user=" + User + " --passwordeval='echo " + Password +
        "' --delivery=mda,/bin/true --keep=on" + " --uidls-file=" + folder + "/mpop_uidls >/dev/null 2>&1";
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
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server(
            {.users = {{User, Password, testsupport::MakeMessages(static_cast<std::size_t>(Messages), 1500)}}});
        TmsPOPClient client;
        client.SetHost(DovecotFixture::host());
        client.SetPort(static_cast<std::int16_t>(server.port()));
        client.SetUserName(User);
        client.SetPassword(Password);
        client.SetTimeOut(10);

        // Warm up Dovecot's login and auth processes.
        for (int i = 0; i < 5; ++i) {
            TimeOurCheck(client);
            TimeRawCheck(server.port());
        }
        std::vector<double> ours;
        std::vector<double> raw;
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(TimeOurCheck(client));
            raw.push_back(TimeRawCheck(server.port()));
        }
        std::vector<double> mpop;
        bool mpopFailed = false;
        if (MpopInstalled()) {
            for (int i = 0; i < std::min(rounds, 50) && !mpopFailed; ++i) {
                double elapsed = 0;
                if (TimeMpopCheck(server.port(), server.directory(), elapsed))
                    mpop.push_back(elapsed);
                else
                    mpopFailed = true;
            }
        }

        std::printf("Per-check wall time against Dovecot on 127.0.0.1 (%d rounds, %ld messages)\n", rounds, Messages);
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
