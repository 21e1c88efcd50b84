// The account's checks against GNU Mailutils' pop3d with `login-delay 120` and a one-minute timer: timed checks keep
// the delay, "Check Active Mailbox Now !" checks at once and its "too soon" is no failure, and a mailbox that another
// program holds is said so in the tooltip and never backs the checks off.
#include "MainFormFixture.h"

#include "GnuPop3dFixture.h"
#include "RequireGnuPop3d.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"
#include "TTrayState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::GnuPop3dFixture;
using testsupport::HeldPop3Session;

namespace {

class GnuPop3dCheckTest : public TMainFormFixture {
protected:
    void SetUp() override
    {
        REQUIRE_GNU_POP3D();
        TMainFormFixture::SetUp();
        FServer = std::make_unique<GnuPop3dFixture>(3, 120);
        TKeys keys = Account(1, FServer->port(), GnuPop3dFixture::User, true);
        keys["Alias01"] = "Home";
        WriteConfig(keys);
        CreateForms();
    }

    // A tick of the account's one-minute timer, a minute after the last.
    void Tick()
    {
        FNow = FNow.addSecs(60);
        MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
    }

    std::unique_ptr<GnuPop3dFixture> FServer;
};

TEST_F(GnuPop3dCheckTest, TimedChecksKeepTheLoginDelayAndCheckNowIsNoFailure)
{
    Tick();
    const std::string first = Cell(1, TStatusTable::LastLogin);
    ASSERT_EQ(first, Shown(FNow));
    ASSERT_EQ(Cell(1, TStatusTable::TotalMessages), "3");

    // A minute later the server would refuse: the tick goes by without a login.
    Tick();
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), first);

    // The user asks anyway: the check goes out, pop3d says it is too soon, and that is no failure.
    FNow = FNow.addSecs(20);
    MainForm->CheckMyMailboxNow1Click(MainForm);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), first);
    EXPECT_FALSE(MainForm->tsMain->Accounts().AnyFailed());
    EXPECT_EQ(MainForm->BackOffText(1), "");
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(GnuPop3dCheckTest, AMailboxInUseNeverBacksOff)
{
    {
        HeldPop3Session other(FServer->port(), GnuPop3dFixture::User, GnuPop3dFixture::Password);
        // Each check is a login attempt that pop3d refuses before it counts as a login, so none waits for a delay.
        for (int n = 0; n < 4; ++n) {
            Tick();
            EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-ERR [IN-USE] Mailbox in use") << "tick " << n;
        }
        EXPECT_EQ(MainForm->tiMain->HintLines().value(0), "Home: mailbox in use by another program");
        EXPECT_EQ(MainForm->BackOffText(1), "");
    }
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
