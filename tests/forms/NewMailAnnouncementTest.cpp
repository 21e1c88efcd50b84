// A check that finds new mail puts it on the icon's badge; the notification's default action counts as the user
// looking and shows Mailbox Info.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TMailNotifier.h"
#include "TTrayState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

class TNewMailAnnouncementTest : public TMainFormFixture {
protected:
    void SetUp() override
    {
        TMainFormFixture::SetUp();
        // The seen store, and no desktop default mail program, of this test alone.
        for (const char* name :
             {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
            // The old value is saved before it is replaced, so TearDown can put it back; qgetenv
            // returns a copy that the qputenv below does not change.
            FBefore.emplace_back(name, qgetenv(name));
            qputenv(name, QByteArray::fromStdString(FState.file(name)));
        }
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so values left behind would reach the
        // tests that run after this one.
        for (const auto& [name, value] : FBefore)
            qputenv(name, value);
        TMainFormFixture::TearDown();
    }

    testsupport::TempDir FState{"corvanta-app-state-"};
    std::vector<std::pair<const char*, QByteArray>> FBefore;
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

    // The handler is called directly instead of waiting for the timer. The check is over when it
    // returns, which the expectations right below depend on.
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "1");
    EXPECT_EQ(accounts.Badge(), 0) << "the first check announces nothing";

    // The second connection gets the second script. It lists a and b where the first check
    // recorded only a, so b is the one new message and TOP asks for number 2.
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    EXPECT_EQ(accounts.Announced(1), 1);
    EXPECT_EQ(accounts.Badge(), 1);
    // Index 1 is the second connection. Waiting for its close makes sure QUIT is in the transcript
    // before the comparison.
    ASSERT_TRUE(server.waitForClientClose(1, 5s));
    EXPECT_EQ(server.transcript(1),
              (std::vector<std::string>{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "TOP 2 0", "QUIT"}));

    ASSERT_FALSE(MailBoxInfoForm->isVisible());
    emit TMailNotifier::Of(*MainForm).Activated(1);
    EXPECT_TRUE(MailBoxInfoForm->isVisible());
    EXPECT_EQ(accounts.Badge(), 0);
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TNewMailAnnouncementTest, TheNotificationOpensTheMailProgramWhenThereIsOne)
{
    const std::string opened = FState.file("opened");
    TKeys keys = Account(1, 110, "alice", false);
    // The file that touch creates proves that the configured command ran.
    keys["MailClient"] = "/usr/bin/touch \"" + opened + "\"";
    WriteConfig(keys);
    CreateForms();
    // Two messages go on the badge without a check, so the 0 expected at the end shows that the
    // action cleared it.
    MainForm->tsMain->AddAnnounced(1, 2);

    emit TMailNotifier::Of(*MainForm).Activated(1);
    // The command runs as a process of its own, so the file can appear after the emit has
    // returned; events are pumped for up to 5 s.
    EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(QString::fromStdString(opened)); }, 5s));
    EXPECT_FALSE(MailBoxInfoForm->isVisible());
    EXPECT_EQ(MainForm->tsMain->Accounts().Badge(), 0);
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
