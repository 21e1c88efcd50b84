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

TEST_F(TWakeAndOfflineTest, WhileTheNetworkIsDownOnlyTheServerOnThisMachineIsChecked)
{
    MainForm->SetNetworkDown(true);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "Offline");
    EXPECT_NE(Cell(3, TStatusTable::LastLogin), "Offline");
    EXPECT_NE(Cell(2, TStatusTable::LastLogin), "Offline") << "an idle account stays as it is";

    MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
    MainForm->Timer(3)->OnTimer()(MainForm->Timer(3));
    MainForm->CheckMyMailboxNow1Click(MainForm);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Logins(), (std::vector<std::string>{"USER carol", "USER carol"}));
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "Offline");
    EXPECT_EQ(Cell(3, TStatusTable::LastLogin), Shown(FNow));

    // Back: the watcher asks for the round.
    MainForm->SetNetworkDown(false);
    MainForm->CheckEveryActiveAccount();
    ASSERT_TRUE(PumpUntil([&] { return FServer.connectionCount() >= 4; }, std::chrono::seconds(10)));
    EXPECT_EQ(Logins(), (std::vector<std::string>{"USER carol", "USER carol", "USER alice", "USER carol"}));
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
}

} // namespace
