// Peak memory and time of the new-mail reading for a big mailbox: a server that lists 1,000,000 messages with ids of
// 255 characters, checked three times as the program checks (the first records the mailbox, the second compares
// with what it kept in memory, the third is a restart that reads the store once), and a mailbox of 1000 messages
// with 5 new as a ratio to a bare STAT check of the same server. The server runs in a child process, so that only
// the client's memory is counted; it makes the listing as it sends it.
#include "BenchClock.h"
#include "NewMailReading.h"
#include "TMailNotifier.h"
#include "TSeenStore.h"
#include "TempDir.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t BigCount = 1000000;
constexpr std::size_t IdLength = 255;

// The id of message n of a listing: 255 characters, unique per message and per `generation` (a new generation
// replaces the five newest).
std::string IdOf(std::int64_t n, std::int64_t count, int generation)
{
    std::string id = std::to_string(n) + "-" + (n > count - 5 ? std::to_string(generation) : std::string("0")) + "-";
    id.resize(IdLength, 'u');
    return id;
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One POP3 session of the child: CAPA refused, login accepted, STAT and UIDL of `count` messages, TOP of any.
void Serve(int fd, std::int64_t count, int generation)
{
    std::string pending;
    char buffer[4096];
    if (!SendAll(fd, "+OK ready\r\n"))
        return;
    for (;;) {
        std::size_t end;
        while ((end = pending.find('\n')) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::string word = line.substr(0, line.find_first_of(" \r"));
        if (word == "CAPA") {
            SendAll(fd, "-ERR unknown command\r\n");
        } else if (word == "STAT") {
            SendAll(fd, "+OK " + std::to_string(count) + " " + std::to_string(count * 1000) + "\r\n");
        } else if (word == "UIDL") {
            std::string block = "+OK\r\n";
            for (std::int64_t n = 1; n <= count; ++n) {
                block += std::to_string(n) + " " + IdOf(n, count, generation) + "\r\n";
                if (block.size() > 60000) {
                    if (!SendAll(fd, block))
                        return;
                    block.clear();
                }
            }
            SendAll(fd, block + ".\r\n");
        } else if (word == "TOP") {
            SendAll(fd, "+OK\r\nFrom: bench@example.org\r\nSubject: new\r\n\r\n.\r\n");
        } else if (word == "QUIT") {
            SendAll(fd, "+OK bye\r\n");
            return;
        } else {
            SendAll(fd, "+OK\r\n");
        }
    }
}

// The server in a child process: each connection is served in turn; `generation` grows with each.
struct TChildServer {
    pid_t Pid = -1;
    std::uint16_t Port = 0;

    explicit TChildServer(std::int64_t count)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        Port = ntohs(address.sin_port);
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("no child");
        if (Pid == 0) {
            for (int generation = 1;; ++generation) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0)
                    ::_exit(0);
                Serve(fd, count, generation);
                ::close(fd);
            }
        }
        ::close(listener);
    }
    ~TChildServer()
    {
        ::kill(Pid, SIGTERM);
        ::waitpid(Pid, nullptr, 0);
    }
};

// The process's resident memory now and at its peak since the last ResetPeak, in MB (/proc/self/status).
double StatusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return -1;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Configure(TmsPOPClient& client, std::uint16_t port)
{
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<std::int16_t>(port));
    client.SetUserName("bench");
    client.SetPassword("bench");
    client.SetTimeOut(60);
}

struct TCheckCost {
    double Wall = 0;
    double Cpu = 0;
};

// One check as the program makes it: status, what is new, the announcement (which writes the store), QUIT.
TCheckCost Check(TmsPOPClient& client, TMailNotifier& notifier)
{
    const double wall = WallSeconds();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    client.OpenMailbox();
    if (ReadNewMail(notifier, 1, client))
        client.CloseMailbox();
    notifier.Announce(1, QStringLiteral("bench"));
    if (!notifier.ReadFailure(1).isEmpty())
        throw std::runtime_error("check: " + notifier.ReadFailure(1).toStdString());
    return {WallSeconds() - wall, CpuSeconds(RUSAGE_SELF) - cpu};
}

TCheckCost StatOnly(TmsPOPClient& client)
{
    const double wall = WallSeconds();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    client.OpenMailbox();
    client.CloseMailbox();
    return {WallSeconds() - wall, CpuSeconds(RUSAGE_SELF) - cpu};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        testsupport::TempDir state("corvanta-bench-seen-");
        const QString folder = QString::fromStdString(state.path().string());

        {
            TChildServer server(BigCount);
            TmsPOPClient client;
            Configure(client, server.Port);
            std::printf("1,000,000 messages with ids of 255 characters (the server in a child process)\n");
            std::printf("  resident before the checks: %.1f MB\n", StatusMegabytes("VmRSS:"));
            const char* const names[] = {"first check (records the mailbox)", "second check (5 new, from memory)",
                                         "after a restart (reads the store once, 5 new)"};
            auto notifier = std::make_unique<TMailNotifier>(nullptr, folder);
            for (int n = 0; n < 3; ++n) {
                if (n == 2)
                    notifier = std::make_unique<TMailNotifier>(nullptr, folder);
                ResetPeak();
                const TCheckCost cost = Check(client, *notifier);
                std::printf("  %-48s peak resident %6.1f MB, processor %.2f s, wall %.2f s\n", names[n],
                            StatusMegabytes("VmHWM:"), cost.Cpu, cost.Wall);
            }
            std::printf("  target: peak resident < 100 MB\n");
        }

        {
            constexpr std::int64_t Small = 1000;
            TChildServer server(Small);
            TmsPOPClient client;
            Configure(client, server.Port);
            TMailNotifier notifier(nullptr, folder + QStringLiteral("/small"));
            Check(client, notifier);
            std::vector<double> full;
            std::vector<double> bare;
            std::vector<double> fullCpu;
            std::vector<double> bareCpu;
            for (int i = 0; i < rounds; ++i) {
                const TCheckCost f = Check(client, notifier);
                const TCheckCost b = StatOnly(client);
                full.push_back(f.Wall);
                bare.push_back(b.Wall);
                fullCpu.push_back(f.Cpu);
                bareCpu.push_back(b.Cpu);
            }
            std::printf("1000 messages, 5 new each check (%d rounds)\n", rounds);
            PrintRow("STAT only", bare);
            PrintRow("STAT, UIDL, 5 x TOP, store written", full);
            std::printf("  ratio to STAT only (median): wall %.2f, processor %.2f\n",
                        Summarise(full).median / Summarise(bare).median,
                        Summarise(fullCpu).median / std::max(Summarise(bareCpu).median, 1e-6));
        }
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seen_set_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
