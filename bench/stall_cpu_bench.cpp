// Processor time that one mailbox check uses while the server stalls for 10 s before its greeting: the program's
// POP3 client (on the thread that runs the event loop) next to a minimal blocking-socket client facing the same
// stall at the same time on another thread. Usage: stall_cpu_bench [stall seconds]
#include "BenchClock.h"
#include "RawPop3Client.h"
#include "ScriptedPop3Server.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// The four replies after the greeting fit a plain login session: user name, password, STAT and
// QUIT. Their order matters, as "+OK 3 4520" is the STAT answer: 3 messages of 4520 bytes
// together.
ServerScript StallingMailbox(std::chrono::milliseconds stall)
{
    ServerScript script;
    script.delay(stall).send("+OK ready").reply("+OK").reply("+OK").reply("+OK 3 4520").reply("+OK bye");
    return script;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number, or 0, reads as 0 and is raised to 1 s; without an argument the
    // stall is 10 s.
    const int stallSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::chrono::milliseconds stall(stallSeconds * 1000);
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        // The lifetime grows with the stall, 30 s for the default 10 s, so that a longer stall
        // given as argument still fits in it.
        const ScriptedPop3Server::Options options{.lifetime = stall * 3, .maxConnections = 4};
        ScriptedPop3Server ourServer({StallingMailbox(stall)}, options);
        ScriptedPop3Server rawServer({StallingMailbox(stall)}, options);

        double rawCpu = 0;
        double rawWall = 0;
        // The clocks are read inside the thread, so starting it is not counted.
        std::thread raw([&] {
            const double cpu = CpuSeconds();
            const double wall = WallSeconds();
            RawPop3Client::Check(rawServer.port(), "alice", "secret");
            rawCpu = CpuSeconds() - cpu;
            rawWall = WallSeconds() - wall;
        });

        TmsPOPClient client;
        client.SetHost(ScriptedPop3Server::host());
        client.SetPort(static_cast<std::int16_t>(ourServer.port()));
        client.SetUserName("alice");
        client.SetPassword("secret");
        // The limit has to exceed the stall, 15 s for 10 s, or the check could give up before the
        // greeting arrives.
        client.SetTimeOut(stallSeconds + 5);
        const double cpu = CpuSeconds();
        const double wall = WallSeconds();
        client.OpenMailbox();
        client.CloseMailbox();
        const double ourCpu = CpuSeconds() - cpu;
        const double ourWall = WallSeconds() - wall;
        // Our own figures are already taken, so this wait does not count in them; rawCpu and
        // rawWall may be read only after it.
        raw.join();

        std::printf("Processor time of one check while the server stalls %d s before its greeting\n", stallSeconds);
        std::printf("  %-28s cpu %7.4f s   wall %7.3f s   (%u messages)\n", "TmsPOPClient", ourCpu, ourWall,
                    static_cast<unsigned>(client.MessageCount()));
        std::printf("  %-28s cpu %7.4f s   wall %7.3f s\n", "raw blocking client", rawCpu, rawWall);
        // At 10 s of wall time the 0.05 s target is 0.5%. It is only printed: missing it leaves
        // the exit code at 0.
        std::printf("  TmsPOPClient cpu / wall: %.4f%%   (target cpu <= 0.05 s; a polling wait would use ~%d s)\n",
                    100.0 * ourCpu / ourWall, stallSeconds);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stall_cpu_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
