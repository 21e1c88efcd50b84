// A keyring that is locked and that nobody can unlock (there is no prompter on the test's bus). A test program of
// its own: the keyring stays locked to its end.
#include "KeyringFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TmsPOPClient.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TKeyringEnvironment);

constexpr int TimeOut = 3;

class TLockedKeyringTest : public TKeyringFormFixture {
protected:
    // One server and one locked keyring for every test: nothing unlocks it again.
    static void SetUpTestSuite()
    {
        FServer = std::make_unique<ScriptedPop3Server>(ServerScript::mailbox());
        FLocked = Keyring().Store(Entry(), "secret") && Keyring().Lock();
    }
    static void TearDownTestSuite() { FServer.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(FLocked) << "the keyring could not be prepared";
        TKeyringFormFixture::SetUp();
    }

    static std::string Entry() { return "alice@127.0.0.1:" + std::to_string(FServer->port()); }

    void WriteStartConfig() override
    {
        TKeys keys = KeyringAccount(1, FServer->port(), "alice", false);
        keys["TimeOut"] = std::to_string(TimeOut);
        WriteConfig(keys);
    }

    static inline std::unique_ptr<ScriptedPop3Server> FServer;
    static inline bool FLocked = false;
};

TEST_F(TLockedKeyringTest, TheCheckEndsWithTheLockedKeyringWithinTimeOutAndSendsNoPass)
{
    const std::size_t before = FServer->connectionCount();
    QElapsedTimer clock;
    clock.start();
    MainForm->CheckAccount(1);

    EXPECT_LT(clock.elapsed(), (TimeOut + 2) * 1000);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "The keyring is locked");
    EXPECT_EQ(FServer->connectionCount(), before);
    EXPECT_EQ(MainForm->Pop(1)->Password(), "");
}

TEST_F(TLockedKeyringTest, ApplyKeepsThePasswordInTheFileWhenTheKeyringIsLocked)
{
    Apply(1, "alice", "secret", "127.0.0.1", FServer->port());

    EXPECT_EQ(Key("Svr01Pass"), EncodePassword("secret"));
    EXPECT_EQ(Key("Svr01Keyring"), "0");
    ASSERT_EQ(Notices.size(), 1U);
    EXPECT_NE(Notices[0].find("It is kept in the settings file."), std::string::npos) << Notices[0];
    // The password now comes from the file: the check logs in.
    const std::size_t before = FServer->connectionCount();
    MainForm->CheckAccount(1);
    ASSERT_EQ(FServer->connectionCount(), before + 1);
    const std::vector<std::string> sent = FServer->transcript(before);
    ASSERT_GE(sent.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"CAPA", "USER alice", "PASS secret"}));
}

} // namespace
