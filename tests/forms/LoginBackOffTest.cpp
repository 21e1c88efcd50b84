#include "SettingFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TTimer.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

const std::string Refusal = "-ERR [AUTH] Authentication failed.";

// Account 1 active, every 3 minutes, against a scripted server that answers every connection with `script`.
class LoginBackOffFixture : public TSettingFormFixture {
protected:
    explicit LoginBackOffFixture(ServerScript script) : FServer(std::move(script), ScriptedPop3Server::Options{}) {}

    void WriteStartConfig() override
    {
        TKeys keys = Account(1, FServer.port(), "alice", true);
        keys["Svr01CE"] = "3";
        WriteConfig(keys);
    }

    // Ticks of account 1's timer, one after another; per tick '1' when it reached the server, '0' when not.
    std::string Ticks(int count)
    {
        std::string reached;
        for (int n = 0; n < count; ++n) {
            const std::size_t before = FServer.connectionCount();
            Timer()->OnTimer()(Timer());
            reached += FServer.connectionCount() > before ? '1' : '0';
        }
        return reached;
    }

    static TTimer* Timer() { return MainForm->Timer(1); }

    ScriptedPop3Server FServer;
};

class RefusedLoginTest : public LoginBackOffFixture {
protected:
    RefusedLoginTest() : LoginBackOffFixture(ServerScript::mailbox({.pass = Refusal})) {}
};

TEST_F(RefusedLoginTest, TimedChecksSpaceOutAfterTheSecondRefusal)
{
    EXPECT_EQ(Ticks(24), "110100010000000100000001");
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Refusal);
    EXPECT_EQ(MainForm->BackOffText(1), "Login refused 6 times, checking every 24 min");
    // The timer itself keeps the account's interval: the Settings dialog still shows what the user chose.
    EXPECT_EQ(Timer()->Interval(), 3U * 60U * 1000U);
    EXPECT_TRUE(Timer()->IsRunning());
}

TEST_F(RefusedLoginTest, CheckNowChecksAtOnceAndEndsTheBackOff)
{
    ASSERT_EQ(Ticks(4), "1101");
    const std::size_t before = FServer.connectionCount();
    MainForm->CheckMyMailboxNow1Click(MainForm);
    EXPECT_EQ(FServer.connectionCount(), before + 1);
    // The manual check was refused once more, the first of a new row: the next tick checks and is the second.
    EXPECT_EQ(MainForm->BackOffText(1), "");
    EXPECT_EQ(Ticks(4), "1010");
}

TEST_F(RefusedLoginTest, ApplyOfTheAccountEndsItsBackOff)
{
    ASSERT_EQ(Ticks(4), "1101");
    ASSERT_NE(MainForm->BackOffText(1), "");
    TSettingForm* form = Open();
    form->btnApply->click();
    EXPECT_TRUE(Messages.empty());
    form->close();
    EXPECT_EQ(MainForm->BackOffText(1), "");
    EXPECT_EQ(Ticks(3), "110");
}

TEST_F(RefusedLoginTest, AcceptedLoginEndsTheBackOff)
{
    ASSERT_EQ(Ticks(4), "1101");
    FServer.setScripts({ServerScript::mailbox()});
    EXPECT_EQ(Ticks(4), "0001");
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_EQ(MainForm->BackOffText(1), "");
    EXPECT_EQ(Ticks(3), "111");
}

// Failures that say nothing about the user name or the password.
struct TOtherFailure {
    const char* What;
    ServerScript Script;
};

void PrintTo(const TOtherFailure& failure, std::ostream* os)
{
    *os << failure.What;
}

class OtherFailureTest : public LoginBackOffFixture, public ::testing::WithParamInterface<TOtherFailure> {
protected:
    OtherFailureTest() : LoginBackOffFixture(GetParam().Script) {}
};

TEST_P(OtherFailureTest, NeverBacksOff)
{
    SCOPED_TRACE(GetParam().What);
    EXPECT_EQ(Ticks(6), "111111");
    EXPECT_EQ(MainForm->BackOffText(1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OtherFailureTest,
    ::testing::Values(TOtherFailure{"negative greeting", ServerScript::mailbox({.greeting = "-ERR too many"})},
                      TOtherFailure{"closed before the login", ServerScript().greet("+OK").expect().close()},
                      TOtherFailure{"status refused", ServerScript::mailbox({.stat = "-ERR mailbox locked"})},
                      TOtherFailure{"broken reply to PASS", ServerScript::mailbox({.pass = "* busy"})}),
    [](const ::testing::TestParamInfo<TOtherFailure>& info) { return "Case" + std::to_string(info.index); });

} // namespace
