// The real program where Qt's network information says "disconnected" and a server answers all the same: a network
// namespace with no default route (as a LAN or a VPN without a gateway is) whose own non-loopback address carries a
// POP3 server. The program runs inside it (nsenter), with Qt's network information from the kernel (GLib's netlink
// monitor: no system bus).
#include "CorvantaRun.h"
#include "NetworkNamespace.h"
#include "OtherUser.h"
#include "ScriptedPop3Server.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;
using testsupport::NetworkNamespace;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

class TOfflineLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& missing : {TXvfbDesktop::Missing().toStdString(), NetworkNamespace::Problem()}) {
            if (missing.empty())
                continue;
            if (testsupport::OtherUser::RequiredByCi())
                FAIL() << missing << " (required because CI is set)";
            GTEST_SKIP() << missing;
        }
        FNamespace = std::make_unique<NetworkNamespace>("10.77.0.1");
        FNamespace->Inside([this] {
            ScriptedPop3Server::Options options;
            options.address = FNamespace->Address();
            FServer = std::make_unique<ScriptedPop3Server>(ServerScript::mailbox({.stat = "+OK 3 4520"}), options);
        });
        FDesktop = std::make_unique<TXvfbDesktop>();
    }

    // Checked at start-up: 1 on the namespace's own address, 2 on an address no route leads to, 3 on this
    // machine where nothing listens.
    std::string Config() const
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\n";
        const auto account = [&text](const char* nn, const std::string& host, int port) {
            text += std::string("Svr") + nn + "=" + host + "\r\nSvr" + nn + "Port=" + std::to_string(port) + "\r\nSvr" +
                    nn + "User=alice\r\nSvr" + nn + "Pass=\r\nSvr" + nn + "CE=60\r\nSvr" + nn + "Active=1\r\n";
        };
        account("01", FNamespace->Address(), FServer->port());
        account("02", "192.0.2.1", 110);
        account("03", "127.0.0.1", 110);
        text += "Svr04Active=0\r\nSvr05Active=0\r\n";
        return text;
    }

    std::unique_ptr<NetworkNamespace> FNamespace;
    std::unique_ptr<ScriptedPop3Server> FServer;
    std::unique_ptr<TXvfbDesktop> FDesktop;
};

TEST_F(TOfflineLanTest, AServerOnTheLocalNetworkIsCheckedWhileQtSaysDisconnected)
{
    TCorvantaRun run(*FDesktop, Config());
    // No system bus: Qt's network information comes from the kernel's routes, not from NetworkManager.
    run.SetEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/system-bus"));
    ASSERT_TRUE(run.StartInNetworkNamespace(FNamespace->Path())) << run.Output().toStdString();

    const auto cell = [&run](int row, int column) {
        const auto rows = run.Status();
        return rows.size() == 5 && rows[row].size() == 6 ? rows[row][column].toStdString() : std::string();
    };
    // Last Login of each account once its start-up check has ended: not the start time any more.
    const auto ended = [&](int row) {
        const std::string last = cell(row, 1);
        return !last.empty() && last != "-" && last.find('/') == std::string::npos;
    };
    ASSERT_TRUE(WaitUntil([&] { return cell(0, 3) == "3" && ended(1) && ended(2); }, 20s))
        << cell(0, 1) << " / " << cell(1, 1) << " / " << cell(2, 1) << "\n"
        << run.Output().toStdString();

    EXPECT_NE(cell(0, 1).find('/'), std::string::npos) << "checked: Last Login is the time, " << cell(0, 1);
    EXPECT_EQ(FServer->connectionCount(), 1U);
    EXPECT_EQ(cell(1, 1), "Offline") << "the network was known to be down, and the server out of reach";
    EXPECT_NE(cell(2, 1), "Offline") << "a server on this machine says what went wrong";
    run.Terminate();
    EXPECT_TRUE(run.WaitForExit(5s));
}

} // namespace
