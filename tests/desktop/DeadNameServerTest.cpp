// The real program on the test desktop while its name server never answers: /etc/resolv.conf is replaced, in a
// mount namespace of the program's own, by one naming a loopback address whose DNS port takes queries and never
// answers. The tray menu and Mailbox Info keep working while the lookup waits; the check ends with a time-out, and
// the program ends at once, with the lookup still waiting for an answer.
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "XvfbDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr int TimeOutSeconds = 6;

// A UDP socket on port 53 of a loopback address of its own that takes every query and never reads one.
class TDeadNameServer {
public:
    TDeadNameServer()
    {
        std::mt19937 random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
        for (int attempt = 0; attempt < 20 && FFd == -1; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd == -1)
                return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            FAddress = "127.53." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
            ::inet_pton(AF_INET, FAddress.c_str(), &address.sin_addr);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                FFd = fd;
            else
                ::close(fd);
        }
    }
    ~TDeadNameServer()
    {
        if (FFd != -1)
            ::close(FFd);
    }
    TDeadNameServer(const TDeadNameServer&) = delete;
    TDeadNameServer& operator=(const TDeadNameServer&) = delete;

    bool Listening() const { return FFd != -1; }
    const std::string& Address() const { return FAddress; }

private:
    int FFd = -1;
    std::string FAddress;
};

bool RequiredByCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

class TDeadNameServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = TXvfbDesktop::Missing().toStdString();
        if (!missing.empty()) {
            if (RequiredByCi())
                FAIL() << missing << " (required because CI is set)";
            GTEST_SKIP() << missing;
        }
        const std::string problem = TCorvantaRun::PrivateResolvConfProblem();
        if (!problem.empty()) {
            // Only root can make the namespace; as root in CI it must work.
            if (RequiredByCi() && ::geteuid() == 0)
                FAIL() << problem << " (required because CI is set and this is root)";
            GTEST_SKIP() << problem;
        }
        ASSERT_TRUE(FServer.Listening()) << "no loopback address for the dead name server";
        FDesktop = std::make_unique<TXvfbDesktop>();
    }

    // Account 1 active on a name only DNS can answer, checked at start-up; the others idle.
    static std::string Config()
    {
        std::string text =
            "[settings]\r\nTimeOut=" + std::to_string(TimeOutSeconds) + "\r\nChkStart=1\r\nAlias01=Behind dead DNS\r\n";
        text += "Svr01=pop.dead-dns.test\r\nSvr01Port=110\r\nSvr01User=alice\r\nSvr01Pass=\r\n";
        text += "Svr01CE=60\r\nSvr01Active=1\r\nSvr01Sound=\r\n";
        for (const char* nn : {"02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    bool Visible(const QString& title) const { return !FDesktop->WindowsNamed(title).empty(); }

    TDeadNameServer FServer;
    std::unique_ptr<TXvfbDesktop> FDesktop;
};

TEST_F(TDeadNameServerTest, TheTrayAndMailboxInfoAnswerWhileTheLookupWaitsAndTheCheckTimesOut)
{
    TCorvantaRun run(*FDesktop, Config());
    // One try of half a minute: the lookup outlives the check's time-out and the program.
    const std::string resolvConf = run.File("resolv.conf");
    std::ofstream(resolvConf) << "nameserver " << FServer.Address() << "\noptions timeout:30 attempts:1\n";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run.StartWithResolvConf(resolvConf));

    // The start-up check has begun: its start time is in "Last Login" while the lookup waits.
    const auto lastLogin = [&] {
        const auto rows = run.Status();
        return rows.size() == 5 && rows[0].size() == 6 ? rows[0][1] : QString();
    };
    ASSERT_TRUE(WaitUntil([&] { return lastLogin().contains(QLatin1Char('/')); }, 10s)) << run.Output().toStdString();

    // The icon is embedded, the menu opens and closes, Mailbox Info opens and paints, all inside the lookup's wait.
    const qulonglong icon = run.WaitForIcon(10s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(run.OpenMenu(icon, 3s)) << run.Output().toStdString();
    Shot(*FDesktop, "menu");
    FDesktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitUntil([&] { return !run.MenuOpen(icon); }, 3s));
    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([&] { return Visible(QStringLiteral("Mailbox Info")); }, 3s));
    Shot(*FDesktop, "mailbox-info");
    EXPECT_LT(clock.elapsed(), TimeOutSeconds * 1000) << "all of it before the time-out";
    EXPECT_TRUE(lastLogin().contains(QLatin1Char('/'))) << "the check still waits: " << lastLogin().toStdString();

    // The check ends with the time-out, not with the resolver's half minute.
    ASSERT_TRUE(WaitUntil([&] { return lastLogin() == QStringLiteral("Operation timed out"); },
                          std::chrono::seconds(TimeOutSeconds + 4)))
        << lastLogin().toStdString() << "\n"
        << run.Output().toStdString();
    EXPECT_GE(clock.elapsed(), (TimeOutSeconds - 1) * 1000) << "the lookup failed instead of waiting";
    Shot(*FDesktop, "timed-out");

    // The abandoned lookup still waits for its answer; the program ends all the same.
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(5s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

} // namespace
