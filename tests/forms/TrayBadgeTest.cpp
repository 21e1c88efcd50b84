// The tray's still picture and tooltip as the program runs: the badge of announced messages goes when the user
// opens Mailbox Info; a failed check of an active account marks the picture and names its error in the tooltip.
#include "MainFormFixture.h"

#include "Resources.h"
#include "ScriptedPop3Server.h"
#include "TRxTrayIcon.h"
#include "TTrayPicture.h"
#include "TTrayState.h"

#include <QAction>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// Fixed size, pixel ratio and format, because two QImages that differ in any of these compare
// unequal even when they look the same.
QImage At22(const QIcon& icon)
{
    return icon.pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The picture the tray should show, drawn by the same painter from the same artwork; the tests
// thus check which badge and mark are chosen, not how they look.
QImage Expected(int badge, bool error)
{
    return TTrayPicture::Draw(TTrayPicture::StillArtwork(), badge, error, 22).convertToFormat(QImage::Format_ARGB32);
}

class TTrayBadgeTest : public TMainFormFixture {
protected:
    static void SetUpTestSuite() { InitResources(); }
    static QImage Still() { return At22(MainForm->tiMain->ShownIcon()); }
};

struct TOpenCase {
    const char* Name;
    std::function<void()> Open;
};

class TTrayBadgeOpenTest : public TTrayBadgeTest, public ::testing::WithParamInterface<TOpenCase> {};

TEST_P(TTrayBadgeOpenTest, AnnouncedMessagesShowOnTheIconUntilMailboxInfoOpens)
{
    // Two active accounts with aliases, since the badge adds up the accounts while the tooltip has
    // a line for each.
    WriteConfig({{"Alias01", "Home"}, {"Svr01Active", "1"}, {"Svr02Active", "1"}, {"Alias02", "Work"}});
    CreateForms();
    ASSERT_EQ(Still(), Expected(0, false));

    MainForm->tsMain->AddAnnounced(1, 2);
    MainForm->tsMain->AddAnnounced(2, 1);
    // The badge is the sum over the accounts: 2 + 1 = 3.
    EXPECT_EQ(Still(), Expected(3, false));
    // Guards the comparison above: if badge and plain picture were alike, it would prove nothing.
    EXPECT_NE(Still(), Expected(0, false));
    EXPECT_EQ(MainForm->tiMain->HintLines(), (QStringList{"Home: 2 new, 0 in all", "Work: 1 new, 0 in all"}));

    GetParam().Open();
    EXPECT_TRUE(MailBoxInfoForm->isVisible());
    EXPECT_EQ(Still(), Expected(0, false));
    // Opening the window clears the announced counts of both accounts, not just the badge.
    EXPECT_EQ(MainForm->tiMain->HintLines(), (QStringList{"Home: 0 new, 0 in all", "Work: 0 new, 0 in all"}));
    EXPECT_TRUE(FErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, TTrayBadgeOpenTest,
                         ::testing::Values(TOpenCase{"Menu", [] { MainForm->MailboxInfo1Click(nullptr); }},
                                           TOpenCase{"DoubleClick", [] { MainForm->tiMainDblClick(nullptr); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TTrayBadgeTest, TheHintStaysTheFirstLineOfTheTooltip)
{
    WriteConfig({{"Svr03Active", "1"}});
    CreateForms();
    const QString tip = MainForm->tiMain->ToolTip();
    // The hint is cut to MaxHintLength before the account lines follow.
    EXPECT_TRUE(tip.startsWith(MainForm->tiMain->Hint().left(TRxTrayIcon::MaxHintLength) + "\n"));
    // No alias is configured for account 3, so its line falls back to the number.
    EXPECT_TRUE(tip.endsWith("\nACCOUNT 03: 0 new, 0 in all")) << tip.toStdString();
}

TEST_F(TTrayBadgeTest, AFailedCheckMarksTheIconAndTheNextGoodCheckTakesTheMarkAway)
{
    // One script for each connection, in order: the first refuses the password, the second lets
    // the login through and reports 4 messages.
    ScriptedPop3Server server(
        {ServerScript::mailbox({.pass = "-ERR Login failure"}), ServerScript::mailbox({.stat = "+OK 4 8000"})},
        ScriptedPop3Server::Options{});
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["Alias01"] = "Home";
    WriteConfig(keys);
    CreateForms();

    MainForm->t01Timer(nullptr);
    // A failed check sets the mark but adds nothing to the badge, which stays 0.
    EXPECT_EQ(Still(), Expected(0, true));
    // The server's own words, without its status indicator; the cell keeps the reply as it came.
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: Login refused: Login failure"});

    // Disabled, the disabled picture is shown whatever the mark, and the tooltip says checks are paused; enabled
    // again, the mark is back.
    QAction* disable = MainForm->findChild<QAction*>(QStringLiteral("mnDisable"));
    ASSERT_NE(disable, nullptr);
    // The handler toggles: this call disables, the next one enables again. No check runs in
    // between, so the mark has to be remembered.
    MainForm->mnDisableClick(disable);
    EXPECT_EQ(Still(), At22(QIcon(QStringLiteral(":/icons/disabled.png"))));
    EXPECT_EQ(MainForm->tiMain->HintLines(), (QStringList{"Checks are paused: right-click the icon and choose Enable",
                                                          "Home: Login refused: Login failure"}));
    MainForm->mnDisableClick(disable);
    EXPECT_EQ(Still(), Expected(0, true));
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: Login refused: Login failure"});

    // Uses the second script; its success removes both the mark and the error text.
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Still(), Expected(0, false));
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: 0 new, 4 in all"});
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TTrayBadgeTest, AnAccountWhoseChecksAreSpacedOutSaysSoInTheTooltipUntilCheckNow)
{
    // Three refusals, for two timed checks and the one by hand. The tooltip drops "-ERR" and the
    // code in brackets, which leaves "Authentication failed."
    std::vector<ServerScript> refusals(3, ServerScript::mailbox({.pass = "-ERR [AUTH] Authentication failed."}));
    ScriptedPop3Server server(refusals, ScriptedPop3Server::Options{});
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["Alias01"] = "Home";
    WriteConfig(keys);
    CreateForms();

    MainForm->t01Timer(nullptr);
    // The second refusal in a row; after it the account has a back-off text, shown as a line of
    // its own below the error.
    MainForm->t01Timer(nullptr);
    const std::string backOff = MainForm->BackOffText(1);
    ASSERT_FALSE(backOff.empty());
    EXPECT_EQ(MainForm->tiMain->HintLines(),
              (QStringList{"Home: Login refused: Authentication failed.", "Home: " + QString::fromStdString(backOff)}));

    // A check by hand ends the spacing even though the server refuses again: the error line stays
    // and the back-off line goes.
    MainForm->CheckMyMailboxNow1Click(nullptr);
    ASSERT_EQ(MainForm->BackOffText(1), "");
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: Login refused: Authentication failed."});
}

} // namespace
