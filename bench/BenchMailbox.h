#pragma once

// The mailbox every check benchmark reads, and the ways of checking it that they compare.

#include "BenchClock.h"
#include "TmsPOPClient.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

inline const char* const BenchUser = "alice";
inline const char* const BenchPassword = "secret";
constexpr long BenchMessages = 3;

// The program's client pointed at the benchmark's Dovecot on loopback, logged in as the benchmark's user.
inline void ConfigureBenchClient(TmsPOPClient& client, std::uint16_t port, TmsTlsMode mode = TmsTlsMode::None)
{
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetTlsMode(mode);
    client.SetUserName(BenchUser);
    client.SetPassword(BenchPassword);
    client.SetTimeOut(10);
}

// One whole check by the program's client; throws when it did not see the mailbox's count.
inline double TimeClientCheck(TmsPOPClient& client, std::int64_t messages = BenchMessages)
{
    const double start = WallSeconds();
    client.OpenMailbox();
    client.CloseMailbox();
    const double elapsed = WallSeconds() - start;
    if (client.MessageCount() != messages)
        throw std::runtime_error("client: wrong count " + std::to_string(client.MessageCount()));
    return elapsed;
}

// Up to `rounds` runs (50 at most) of mpop as a user would start it, with the given TLS options; empty when mpop is
// not installed. `failed` tells whether a run failed, which ends the series.
inline std::vector<double> TimeMpopChecks(int rounds, std::uint16_t port, const std::string& folder,
                                          const std::string& tlsOptions, bool& failed)
{
    std::vector<double> times;
    failed = false;
    if (::access("/usr/bin/mpop", X_OK) != 0)
        return times;
    // mpop wants a delivery method even when it only reports the status; nothing is delivered or deleted.
    const std::string command =
        "/usr/bin/mpop --file=/dev/null --status-only --quiet --host=127.0.0.1 --port=" + std::to_string(port) + " " +
        tlsOptions + " --auth=user --user=" + BenchUser + " --passwordeval='echo " + BenchPassword +
        "' --delivery=mda,/bin/true --keep=on --uidls-file=" + folder + "/mpop_uidls >/dev/null 2>&1";
    for (int i = 0; i < std::min(rounds, 50) && !failed; ++i) {
        const double start = WallSeconds();
        failed = std::system(command.c_str()) != 0;
        if (!failed)
            times.push_back(WallSeconds() - start);
    }
    return times;
}
