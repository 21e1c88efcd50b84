#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TTimer.h"
#include "Winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// Accounts 1 and 3 active on one scripted server, 1 by a name that only the test's resolver knows, 3 by its
// loopback address; account 2 idle.
class TWakeAndOfflineTest : public TMainFormFixture {
protected:
    void SetUp() override
    {
        TMainFormFixture::SetUp();
        SetHostLookupForTests([](const std::string& name, std::vector<std::uint32_t>& addresses) {
            if (name != "pop.example.test")
                return WSAHOST_NOT_FOUND;
            addresses.push_back(::inet_addr("127.0.0.1"));
            return 0;
        });
        TKeys keys = Account(1, FServer.port(), "alice", true);
        keys["Svr01"] = "pop.example.test";
        for (const auto& [key, value] : Account(3, FServer.port(), "carol", true))
            keys[key] = value;
        for (const auto& [key, value] : Account(2, FServer.port(), "bob", false))
            keys[key] = value;
        WriteConfig(keys);
        CreateForms();
    }
    void TearDown() override
    {
        SetHostLookupForTests(nullptr);
        TMainFormFixture::TearDown();
    }

    // The user of each connection so far, in order.
    std::vector<std::string> Logins() const
    {
        std::vector<std::string> users;
        for (const auto& transcript : FServer.transcripts())
            users.push_back(testsupport::UserLine(transcript));
        return users;
    }

    ScriptedPop3Server FServer{ServerScript::mailbox({.stat = "+OK 4 700"}), ScriptedPop3Server::Options{}};
};

TEST_F(TWakeAndOfflineTest, AfterWakingUpEveryActiveAccountIsCheckedOnceInOrder)
{
    MainForm->CheckEveryActiveAccount();
    ASSERT_TRUE(PumpUntil([&] { return FServer.connectionCount() >= 2; }, std::chrono::seconds(10)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Logins(), (std::vector<std::string>{"USER alice", "USER carol"}));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "4");
    EXPECT_EQ(Cell(3, TStatusTable::TotalMessages), "4");
    for (const int n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(MainForm->Timer(n)->IsRunning());
    }
    EXPECT_FALSE(MainForm->Timer(2)->IsRunning());
}

// "Down" means no way to the internet (no default route): a server on the local network or behind a VPN may
// answer all the same. Account 1's server goes by a name, as one off this machine does; account 3's is 127.0.0.1.
TEST_F(TWakeAndOfflineTest, WhileTheNetworkIsDownChecksGoOutAndOnlyAFailureToReachAServerOffThisMachineReadsOffline)
{
    MainForm->SetNetworkDown(true);
    for (const int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_NE(Cell(n, TStatusTable::LastLogin), "Offline") << "going down alone changes no row";
    }

    MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
    MainForm->CheckMyMailboxNow1Click(MainForm);
    ASSERT_TRUE(PumpUntil([&] { return FServer.connectionCount() >= 3; }, std::chrono::seconds(10)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Logins(), (std::vector<std::string>{"USER alice", "USER alice", "USER carol"}));
    for (const int n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Cell(n, TStatusTable::LastLogin), Shown(FNow));
        EXPECT_EQ(Cell(n, TStatusTable::TotalMessages), "4");
    }

    // The server answered: what it said is shown, down or not.
    FServer.setScripts({ServerScript::mailbox({.stat = "-ERR Mailbox is being repaired"})});
    MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
    ASSERT_TRUE(PumpUntil([&] { return Cell(1, TStatusTable::LastLogin) != Shown(FNow); }, std::chrono::seconds(10)));
    EXPECT_NE(Cell(1, TStatusTable::LastLogin).find("Mailbox is being repaired"), std::string::npos)
        << Cell(1, TStatusTable::LastLogin);

    // Nobody answers: the server off this machine reads "Offline", the one on it its error; the counts stay.
    FServer.stop();
    MainForm->CheckMyMailboxNow1Click(MainForm);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Cell(1, TStatusTable::LastLogin) == "Offline" && Cell(3, TStatusTable::LastLogin) != Shown(FNow);
        },
        std::chrono::seconds(10)))
        << Cell(1, TStatusTable::LastLogin) << " / " << Cell(3, TStatusTable::LastLogin);
    const std::string refused = Cell(3, TStatusTable::LastLogin);
    EXPECT_NE(refused, "Offline");
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "4");

    // Back up: the same failure is shown as what it is.
    MainForm->SetNetworkDown(false);
    MainForm->CheckMyMailboxNow1Click(MainForm);
    EXPECT_TRUE(PumpUntil([&] { return Cell(1, TStatusTable::LastLogin) == refused; }, std::chrono::seconds(10)))
        << Cell(1, TStatusTable::LastLogin);
}

} // namespace
