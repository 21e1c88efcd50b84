// A check that finds new mail puts it on the icon's badge; the notification's default action counts as the user
// looking and shows Mailbox Info.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TMailNotifier.h"
#include "TTrayState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

class TNewMailAnnouncementTest : public TMainFormFixture {
protected:
    void SetUp() override
    {
        TMainFormFixture::SetUp();
        // The seen store of this test alone, so that the first check is a first check.
        FStateBefore = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FState.path().string()));
    }
    void TearDown() override
    {
        qputenv("XDG_STATE_HOME", FStateBefore);
        TMainFormFixture::TearDown();
    }

    testsupport::TempDir FState{"corvanta-app-state-"};
    QByteArray FStateBefore;
};

TEST_F(TNewMailAnnouncementTest, ANewMessageGoesOnTheBadgeUntilTheNotificationIsActedOn)
{
    // Multi-line replies as one "line" each: the server appends the last line end.
    ScriptedPop3Server server({ServerScript::mailbox({.stat = "+OK 1 10", .uidl = "+OK\r\n1 a\r\n."}),
                               ServerScript::mailbox({.stat = "+OK 2 20",
                                                      .uidl = "+OK\r\n1 a\r\n2 b\r\n.",
                                                      .top = "+OK\r\nFrom: ann@example.org\r\nSubject: hi\r\n\r\n."})},
                              {});
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();
    TTrayAccounts& accounts = MainForm->tsMain->Accounts();

    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "1");
    EXPECT_EQ(accounts.Badge(), 0) << "the first check announces nothing";

    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    EXPECT_EQ(accounts.Announced(1), 1);
    EXPECT_EQ(accounts.Badge(), 1);
    ASSERT_TRUE(server.waitForClientClose(1, 5s));
    EXPECT_EQ(server.transcript(1),
              (std::vector<std::string>{"USER alice", "PASS secret", "STAT", "UIDL", "TOP 2 0", "QUIT"}));

    ASSERT_FALSE(MailBoxInfoForm->isVisible());
    emit TMailNotifier::Of(*MainForm).Activated(1);
    EXPECT_TRUE(MailBoxInfoForm->isVisible());
    EXPECT_EQ(accounts.Badge(), 0);
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
