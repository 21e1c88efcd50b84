// A keyring that never answers (an unlock prompt nobody answers): Apply and checks wait for it as long as the
// time-out allows, with the program's events running, and a close ends the wait at once.
#include "SettingFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TAccountPasswords.h"
#include "TSettingForm.h"
#include "TmsPOPClient.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// Each method drops the TDone it is given, so an operation neither succeeds nor fails. A caller
// gets on only through its own time-out or when its wait is cancelled.
class TSilentKeyring : public TKeyring {
public:
    void Read(const std::string&, TDone) override {}
    void Write(const std::string&, const std::string&, TDone) override {}
    void Remove(const std::string&, TDone) override {}
};

// In seconds. The clocks below count milliseconds, so the limit is (1 + 2) * 1000 = 3000 ms: one
// second of waiting and two to spare for a slow machine.
constexpr int TimeOut = 1;

class TSilentKeyringTest : public TSettingFormFixture {
protected:
    void WriteStartConfig() override
    {
        TKeys keys = KeyringAccount(1, Server.port(), "alice", false);
        keys["TimeOut"] = std::to_string(TimeOut);
        WriteConfig(keys);
    }

    void SetUp() override
    {
        // The base SetUp comes first because the next line needs MainForm. The silent keyring then
        // takes the place of the one set before, and the form's passwords own it.
        TSettingFormFixture::SetUp();
        MainForm->Passwords()->SetKeyring(std::make_unique<TSilentKeyring>());
    }

    ScriptedPop3Server Server{ServerScript::mailbox()};
};

TEST_F(TSilentKeyringTest, ApplyWaitsWithoutFreezingTheDialogThenKeepsThePasswordInTheFile)
{
    TSettingForm* form = Open();
    form->ePsw->setText("secret");
    bool applyEnabledMeanwhile = true;
    bool ranMeanwhile = false;
    // This falls due 200 ms into a wait of one second. It can run before click() returns only if
    // the wait keeps handling events, and it then sees the button as the user would.
    Later(200ms, [&] {
        ranMeanwhile = true;
        applyEnabledMeanwhile = form->btnApply->isEnabled();
    });
    QElapsedTimer clock;
    clock.start();
    form->btnApply->click();

    EXPECT_TRUE(ranMeanwhile);
    EXPECT_FALSE(applyEnabledMeanwhile);
    EXPECT_TRUE(form->btnApply->isEnabled());
    EXPECT_LT(clock.elapsed(), (TimeOut + 2) * 1000);
    EXPECT_NE(ReadFile()->find("Svr01Pass=" + EncodePassword("secret") + "\r\n"), std::string::npos);
    EXPECT_NE(ReadFile()->find("Svr01Keyring=0\r\n"), std::string::npos);
    EXPECT_EQ(Notices, std::vector<std::string>{"No keyring could store the password (the keyring did not answer). It "
                                                "is kept in the settings file."});
}

TEST_F(TSilentKeyringTest, ACheckEndsWithTheLockedKeyringWithinTimeOut)
{
    QElapsedTimer clock;
    clock.start();
    MainForm->CheckAccount(1);

    EXPECT_LT(clock.elapsed(), (TimeOut + 2) * 1000);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "The keyring is locked");
    // No connection at all: the check gives up for want of a password before it goes to the
    // server.
    EXPECT_EQ(Server.connectionCount(), 0U);
}

TEST_F(TSilentKeyringTest, AClosingProgramEndsTheWaitForThePasswordAtOnce)
{
    // Thirty seconds, so a return within one second of the close can come only from Terminate, not
    // from the time-out.
    MainForm->Pop(1)->SetTimeOut(30);
    QElapsedTimer sinceTheClose;
    bool closedInsideTheCheck = false;
    Later(200ms, [&] {
        closedInsideTheCheck = MainForm->FChecking[1];
        // Started just before Terminate, so the clock leaves out the 200 ms before the close and
        // measures how long CheckAccount still takes to return.
        sinceTheClose.start();
        MainForm->Terminate();
    });
    MainForm->CheckAccount(1);

    EXPECT_TRUE(closedInsideTheCheck);
    EXPECT_LT(sinceTheClose.elapsed(), 1000);
    EXPECT_TRUE(MainForm->Closed());
    EXPECT_EQ(Server.connectionCount(), 0U);
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
